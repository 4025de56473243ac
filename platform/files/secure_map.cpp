// Sealing and opening secure map files, and the per-install key behind them.
#include "platform/files/secure_map.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "platform/files/aead.h"
#include "platform/files/cbor.h"
#include "platform/files/file_io.h"

namespace tavrik::files {
namespace {

// Turns maps into authenticated, encrypted files and back, and looks after the key they need.
// SecureMapFiles resolves a name inside the data folder; save() then goes through key() and
// seal_map() to an atomic write, while load() reads the bytes, opens them and moves a file it
// can't decode aside. Where the cipher is not available, both use the store framing instead and
// never ask for a key. The key is read or created by the first call that needs it and then cached
// in m_key, so later calls don't look at the key file again.
constexpr std::size_t k_header = 5;
constexpr std::size_t k_nonce = aead::k_nonce_bytes;
constexpr std::size_t k_tag = aead::k_tag_bytes;
// Ties the header's literal sum, 4 + 1 + 24 + 16 = 45, to the sizes the cipher reports: a
// different nonce or tag size stops the build instead of shifting the file layout.
static_assert(k_header + k_nonce + k_tag == k_secure_map_overhead);
static_assert(aead::k_key_bytes == SecretKey::k_size);

constexpr std::string_view k_key_magic = "TVKK";
constexpr unsigned char k_key_version = 1;
constexpr std::size_t k_key_file_size = 4 + 1 + SecretKey::k_size;

const unsigned char* bytes_of(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

std::string header() {
    std::string h(k_secure_map_magic);
    h += static_cast<char>(k_secure_map_version);
    return h;
}

std::string key_file_bytes(const SecretKey& key) {
    std::string bytes(k_key_magic);
    bytes += static_cast<char>(k_key_version);
    bytes.append(reinterpret_cast<const char*>(key.data()), SecretKey::k_size);
    return bytes;
}

Result<SecretKey> parse_key_file(std::string_view bytes) {
    // The exact size, 37 bytes, is tested first, so reading byte 4 and copying 32 bytes from
    // offset 5 stay in range.
    if (bytes.size() != k_key_file_size || bytes.substr(0, 4) != k_key_magic ||
        static_cast<unsigned char>(bytes[4]) != k_key_version) {
        return make_error(ErrorKind::parse, "not a key file of this version");
    }
    std::array<unsigned char, SecretKey::k_size> raw{};
    std::copy_n(bytes_of(bytes) + 5, raw.size(), raw.begin());
    SecretKey key(raw);
    // The local array is a second copy of the key that no destructor would clear; SecretKey wipes
    // only its own bytes.
    aead::wipe(raw.data(), raw.size());
    return key;
}

}  // namespace

SecretKey::~SecretKey() {
    aead::wipe(m_bytes.data(), m_bytes.size());
}

SecretKey SecretKey::generate() {
    std::array<unsigned char, k_size> raw{};
    aead::random_bytes(raw.data(), raw.size());
    SecretKey key(raw);
    aead::wipe(raw.data(), raw.size());
    return key;
}

std::string seal_map(const SecretKey& key, const MapValue::Map& map) {
    std::string plain = encode_cbor(map);
    std::string out = header();
    // Sized in full before any pointer into it is taken, since a later reallocation would leave
    // nonce dangling. Growing keeps the five header bytes; a 10-byte plain text gives 5 + 24 + 10
    // + 16 = 55 bytes.
    out.resize(k_header + k_nonce + plain.size() + k_tag);
    auto* nonce = reinterpret_cast<unsigned char*>(out.data()) + k_header;
    aead::random_bytes(nonce, k_nonce);
    // The output starts right after the nonce, at offset 29, and fills the rest of the buffer with
    // cipher text and tag. The header is passed as additional data: authenticated but left
    // readable, so open_sealed can check it before decrypting.
    aead::seal(nonce + k_nonce, bytes_of(plain), plain.size(), bytes_of(out), k_header, nonce,
               key.data());
    aead::wipe(plain.data(), plain.size());
    return out;
}

Result<MapValue::Map> open_sealed(const SecretKey& key, std::string_view bytes) {
    if (bytes.empty()) return make_error(ErrorKind::parse, "empty file");
    if (bytes.size() < k_header || bytes.substr(0, 4) != k_secure_map_magic) {
        return make_error(ErrorKind::parse, "not a secure map file");
    }
    // Checked before the minimum length, so a short file of another version is reported as an
    // unknown version and not as too short.
    if (static_cast<unsigned char>(bytes[4]) != k_secure_map_version) {
        return make_error(
            ErrorKind::parse,
            "unknown secure map version " + std::to_string(static_cast<unsigned char>(bytes[4])));
    }
    // Keeps the unsigned subtractions below from wrapping: the smallest accepted file, 45 bytes,
    // gives a sealed_size of 16 and an empty plain text.
    if (bytes.size() < k_secure_map_overhead) return make_error(ErrorKind::parse, "file too short");
    const unsigned char* nonce = bytes_of(bytes) + k_header;
    std::size_t sealed_size = bytes.size() - k_header - k_nonce;
    std::string plain(sealed_size - k_tag, '\0');
    if (!aead::open(reinterpret_cast<unsigned char*>(plain.data()), nonce + k_nonce, sealed_size,
                    bytes_of(bytes), k_header, nonce, key.data())) {
        return make_error(ErrorKind::auth,
                          "content does not authenticate (damaged, or sealed by another install)");
    }
    auto map = decode_cbor(plain);
    aead::wipe(plain.data(), plain.size());
    return map;
}

std::string frame_for_store(const MapValue::Map& map) {
    std::string out(k_secure_map_magic);
    out += static_cast<char>(k_store_sealed_version);
    out += encode_cbor(map);
    return out;
}

Result<MapValue::Map> open_store_framed(std::string_view bytes) {
    if (bytes.size() < k_header || bytes.substr(0, 4) != k_secure_map_magic ||
        static_cast<unsigned char>(bytes[4]) != k_store_sealed_version) {
        return make_error(ErrorKind::parse, "not a map framed for the browser's store");
    }
    return decode_cbor(bytes.substr(k_header));
}

SecureMapFiles::SecureMapFiles(DataFolder folder, DebugLog& log)
    : m_folder(std::move(folder)), m_log(log) {}

Result<const SecretKey*> SecureMapFiles::key() {
    // The pointer handed out refers to the object m_key owns, so it is valid only while this
    // SecureMapFiles lives.
    if (m_key) return m_key.get();
    auto path = m_folder.path(k_key_file);
    if (!path) return path.error();
    // A damaged key file is kept aside and a new key made; losing a race to create the
    // file means reading the winner's key on the next pass.
    for (int attempt = 0; attempt < 3; ++attempt) {
        auto bytes = read_file(*path, 4096);
        if (bytes) {
            auto parsed = parse_key_file(*bytes);
            aead::wipe(bytes->data(), bytes->size());
            if (parsed) {
                struct stat st {};
                // 077 covers the permission bits of group and others: 0644 & 077 is 044, so the
                // mode is tightened, while 0600 gives 0.
                if (::stat(path->c_str(), &st) == 0 && (st.st_mode & 077) != 0) {
                    ::chmod(path->c_str(), 0600);
                    m_log.write("SAVE: " + *path + " was readable by others; set to 0600");
                }
                m_key = std::make_unique<SecretKey>(*parsed);
                return m_key.get();
            }
            m_log.write("SAVE: key file " + *path + " is damaged (" + parsed.error().message +
                        "); keeping it aside and making a new key");
            // Moving the file away frees the path, so the next pass finds nothing there and
            // creates a key. If the move fails, the error is returned and the old file is not
            // overwritten.
            auto aside = keep_aside(*path);
            if (!aside) return aside.error();
            continue;
        }
        // Other read errors end the call, because the file may hold a good key that just can't be
        // read now; replacing it would cut off the maps sealed under it.
        if (bytes.error().kind != ErrorKind::not_found &&
            bytes.error().kind != ErrorKind::invalid) {
            return bytes.error();
        }
        if (bytes.error().kind == ErrorKind::invalid) {
            m_log.write("SAVE: key file " + *path +
                        " is too large; keeping it aside and making a new key");
            if (auto aside = keep_aside(*path); !aside) return aside.error();
            continue;
        }
        SecretKey fresh = SecretKey::generate();
        std::string file = key_file_bytes(fresh);
        // Exclusive creation lets only one process put its key at this path. m_key is set only
        // after that succeeds, so no map is sealed under a key that was not stored.
        auto created = create_file_exclusive(*path, file, 0600);
        aead::wipe(file.data(), file.size());
        if (created) {
            m_key = std::make_unique<SecretKey>(fresh);
            return m_key.get();
        }
        // Another process made the key first: read theirs on the next pass.
        if (created.error().kind != ErrorKind::conflict) return created.error();
    }
    // Reached when all three passes ended in a retry, by a file moved aside or a lost race.
    return make_error(ErrorKind::io, "could not settle on a key in " + *path);
}

Result<MapValue::Map> SecureMapFiles::load(std::string_view name) {
    auto path = m_folder.path(name);
    if (!path) return path.error();
    auto bytes = read_file(*path, k_max_file_bytes);
    Error failure;
    if (bytes && !aead::available()) {
        auto map = open_store_framed(*bytes);
        if (map) return map;
        failure = map.error();
    } else if (bytes) {
        auto k = key();
        // Without a key nothing is known about the map file itself, so it stays in place.
        if (!k) return k.error();
        auto map = open_sealed(**k, *bytes);
        if (map) return map;
        failure = map.error();
    } else if (bytes.error().kind == ErrorKind::invalid) {
        // A file over the size limit is treated as unreadable content and goes aside like a
        // damaged one; the other read errors return below and leave it alone.
        failure = make_error(ErrorKind::parse, bytes.error().message);
    } else {
        return bytes.error();
    }
    auto aside = keep_aside(*path);
    m_log.write(
        "SAVE: can't read " + *path + ": " + failure.message + "; " +
        (aside ? "kept aside as " + *aside : "could not keep it aside: " + aside.error().message));
    // The caller gets the reason the map could not be read even when keeping it aside failed too;
    // that second error appears only in the log.
    return failure;
}

Status SecureMapFiles::save(std::string_view name, const MapValue::Map& map) {
    auto path = m_folder.path(name);
    if (!path) return path.error();
    // Never in clear: a build without the cipher keeps the working copy in the page's
    // memory, and the page's store persists it only encrypted.
    if (!aead::available()) return write_file_atomic(*path, frame_for_store(map), 0600);
    auto k = key();
    if (!k) return k.error();
    return write_file_atomic(*path, seal_map(**k, map), 0600);
}

bool SecureMapFiles::exists(std::string_view name) const {
    auto path = m_folder.path(name);
    // A name the folder refuses counts as absent.
    return path && file_exists(*path);
}

Status SecureMapFiles::remove(std::string_view name) {
    auto path = m_folder.path(name);
    if (!path) return path.error();
    return remove_file(*path);
}

}  // namespace tavrik::files
