// Secure map files: a MapValue map as CBOR, sealed under the install's own key.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/files/data_folder.h"
#include "platform/files/debug_log.h"
#include "platform/files/map_value.h"

namespace tavrik::files {

// The per-install key of XChaCha20-Poly1305. Wiped when destroyed.
class SecretKey {
public:
    static constexpr std::size_t k_size = 32;
    SecretKey() = default;
    explicit SecretKey(const std::array<unsigned char, k_size>& bytes) : m_bytes(bytes) {}
    ~SecretKey();
    SecretKey(const SecretKey&) = default;
    SecretKey& operator=(const SecretKey&) = default;

    static SecretKey generate();
    const unsigned char* data() const { return m_bytes.data(); }

private:
    std::array<unsigned char, k_size> m_bytes{};
};

// The file layout, version 1:
//   bytes 0-3   magic "TVKM"
//   byte  4     format version (1)
//   bytes 5-28  random nonce
//   the rest    CBOR of the map, encrypted, followed by the 16-byte Poly1305 tag
// The magic and the version are authenticated with the content, so no byte of the file can
// change without the open failing.
inline constexpr std::string_view k_secure_map_magic = "TVKM";
inline constexpr unsigned char k_secure_map_version = 1;
inline constexpr std::size_t k_secure_map_overhead = 4 + 1 + 24 + 16;

// The sealed bytes of the map under `key`, with a fresh random nonce.
std::string seal_map(const SecretKey& key, const MapValue::Map& map);

// The map sealed in `bytes`. Fails with parse for a wrong magic, an unknown version, a short
// or malformed file, auth when the content does not authenticate under `key` (tampered,
// truncated inside the content, or sealed by another install).
Result<MapValue::Map> open_sealed(const SecretKey& key, std::string_view bytes);

// A build without the cipher (the browser's) leaves the sealing to the page's store, which
// persists the data folder only as AES-GCM ciphertext under a key the browser will not hand
// out (web_store.js). The working copy in the page's memory holds the map behind its own
// version byte, without the desktop's cipher layer:
//   bytes 0-3   magic "TVKM"
//   byte  4     k_store_sealed_version
//   the rest    CBOR of the map
// open_sealed refuses this version like any unknown one, so a build with the cipher never
// takes an unsealed file for a sealed one.
inline constexpr unsigned char k_store_sealed_version = 0x80;
std::string frame_for_store(const MapValue::Map& map);
// Fails with parse for anything but a store-framed map.
Result<MapValue::Map> open_store_framed(std::string_view bytes);

// The secure map files of one data folder. The key lives in the folder's "tavrik.key"
// (mode 0600), created on first use; a key file that is damaged is kept aside and replaced,
// which makes the files sealed under it unreadable (and they are kept aside in turn).
// Not for use from more than one thread.
class SecureMapFiles {
public:
    static constexpr std::string_view k_key_file = "tavrik.key";
    static constexpr std::size_t k_max_file_bytes = 1 << 20;

    // `log` must outlive this object.
    SecureMapFiles(DataFolder folder, DebugLog& log);

    // Loads the map in the named file. Fails with not_found when the file is absent. A file
    // that exists but can't be read (empty, truncated, damaged, tampered, sealed by another
    // install, too large) fails with parse or auth after it has been kept aside as
    // "<name>.bad" and a "SAVE:" line logged, so a later save never overwrites it. io
    // errors (the disk, permissions) leave the file where it is.
    Result<MapValue::Map> load(std::string_view name);

    // Replaces the named file with the sealed map, atomically (write_file_atomic).
    Status save(std::string_view name, const MapValue::Map& map);

    bool exists(std::string_view name) const;
    Status remove(std::string_view name);

    const DataFolder& folder() const { return m_folder; }
    DebugLog& log() const { return m_log; }

private:
    Result<const SecretKey*> key();

    DataFolder m_folder;
    DebugLog& m_log;
    std::unique_ptr<SecretKey> m_key;
};

}  // namespace tavrik::files
