// ES256 signing and checking with OpenSSL; JWS wants the raw 64-byte r||s signature,
// OpenSSL speaks DER, so each direction converts.
#include "server/jwt.h"

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "server/secrets.h"

namespace tavrik::server {

// Signs claims into compact ES256 tokens and checks tokens against the same key. load_or_create
// takes PEM text from the secret file, parses it into the OpenSSL key held here and derives the
// key id from that text. sign turns JSON into base64url text, a DER signature and then 64 raw
// bytes; verify converts the signature back and decodes the payload last. A signer must come from
// load_or_create before either is called, since both dereference m_key, which a
// default-constructed signer leaves null.
struct JwtSigner::Key {
    EVP_PKEY* pkey = nullptr;
    ~Key() { EVP_PKEY_free(pkey); }
};

namespace {

std::string pem_of(EVP_PKEY* pkey) {
    BIO* bio = BIO_new(BIO_s_mem());
    std::string out;
    if (bio && PEM_write_bio_PrivateKey(bio, pkey, nullptr, nullptr, 0, nullptr, nullptr) == 1) {
        char* data = nullptr;
        const long n = BIO_get_mem_data(bio, &data);
        if (n > 0) out.assign(data, static_cast<std::size_t>(n));
    }
    BIO_free(bio);
    return out;
}

EVP_PKEY* key_of(const std::string& pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    EVP_PKEY* pkey = bio ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    return pkey;
}

// Writes each integer as 32 big-endian bytes, r first. DER drops leading zeros, so an r that needs
// only 31 bytes gets one zero byte in front; a number too big for 32 bytes makes BN_bn2binpad
// return -1 and the conversion fail.
bool der_to_raw(const unsigned char* der, std::size_t len, std::string& raw) {
    const unsigned char* p = der;
    ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(len));
    if (!sig) return false;
    const BIGNUM* r = nullptr;
    const BIGNUM* s = nullptr;
    ECDSA_SIG_get0(sig, &r, &s);
    raw.assign(64, '\0');
    auto* out = reinterpret_cast<unsigned char*>(raw.data());
    const bool ok = BN_bn2binpad(r, out, 32) == 32 && BN_bn2binpad(s, out + 32, 32) == 32;
    ECDSA_SIG_free(sig);
    return ok;
}

bool raw_to_der(const std::string& raw, std::string& der) {
    if (raw.size() != 64) return false;
    const auto* in = reinterpret_cast<const unsigned char*>(raw.data());
    ECDSA_SIG* sig = ECDSA_SIG_new();
    BIGNUM* r = BN_bin2bn(in, 32, nullptr);
    BIGNUM* s = BN_bin2bn(in + 32, 32, nullptr);
    // ECDSA_SIG_set0 takes ownership of r and s only when it succeeds. Until then they are freed
    // by hand here; afterwards ECDSA_SIG_free releases them along with sig.
    if (!sig || !r || !s || ECDSA_SIG_set0(sig, r, s) != 1) {
        BN_free(r);
        BN_free(s);
        ECDSA_SIG_free(sig);
        return false;
    }
    unsigned char* buf = nullptr;
    const int n = i2d_ECDSA_SIG(sig, &buf);
    ECDSA_SIG_free(sig);
    if (n <= 0) return false;
    der.assign(reinterpret_cast<char*>(buf), static_cast<std::size_t>(n));
    OPENSSL_free(buf);
    return true;
}

Result<nlohmann::json> decode_part(std::string_view part) {
    std::string text;
    if (!base64url_decode(part, text))
        return make_error(ErrorKind::auth, "token part is not base64url");
    auto value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded() || !value.is_object())
        return make_error(ErrorKind::auth, "token part is not a JSON object");
    return value;
}

}  // namespace

// These are defaulted here and not in the header because unique_ptr needs the full definition of
// Key to delete it.
JwtSigner::JwtSigner() = default;
JwtSigner::~JwtSigner() = default;
JwtSigner::JwtSigner(JwtSigner&&) noexcept = default;
JwtSigner& JwtSigner::operator=(JwtSigner&&) noexcept = default;

Result<JwtSigner> JwtSigner::load_or_create(const std::string& key_file) {
    std::string creation_error;
    auto pem = load_or_create_secret(key_file, [&] {
        EVP_PKEY* fresh = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
        std::string text = fresh ? pem_of(fresh) : std::string();
        EVP_PKEY_free(fresh);
        if (text.empty()) creation_error = "cannot create a signing key";
        return text;
    });
    if (!creation_error.empty()) return make_error(ErrorKind::io, creation_error);
    if (!pem.ok()) return pem.error();
    std::string text = pem.value() + "\n";
    EVP_PKEY* pkey = key_of(text);
    if (!pkey || EVP_PKEY_get_base_id(pkey) != EVP_PKEY_EC) {
        EVP_PKEY_free(pkey);
        return make_error(ErrorKind::parse, key_file + " does not hold a P-256 private key");
    }
    JwtSigner signer;
    signer.m_key = std::make_unique<Key>();
    signer.m_key->pkey = pkey;
    // The id is the first 16 hex digits of the hash over the PEM text with its newline. Putting
    // text together differently would change the id of an existing key.
    signer.m_kid = sha256_hex(text).substr(0, 16);
    return signer;
}

std::string JwtSigner::sign(const nlohmann::json& claims) const {
    const nlohmann::json header = {{"alg", "ES256"}, {"typ", "JWT"}, {"kid", m_kid}};
    std::string input = base64url_encode(header.dump()) + "." + base64url_encode(claims.dump());
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // A P-256 signature in DER takes at most 72 bytes: 2 for the sequence header and 35 for each
    // integer. der_len goes in as the room available and comes back as the length used.
    unsigned char der[128];
    std::size_t der_len = sizeof der;
    std::string raw;
    const bool ok =
        ctx && EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, m_key->pkey) == 1 &&
        EVP_DigestSign(ctx, der, &der_len, reinterpret_cast<const unsigned char*>(input.data()),
                       input.size()) == 1 &&
        der_to_raw(der, der_len, raw);
    EVP_MD_CTX_free(ctx);
    if (!ok) return {};
    return input + "." + base64url_encode(raw);
}

Result<nlohmann::json> JwtSigner::verify(std::string_view token) const {
    if (token.size() > 8192) return make_error(ErrorKind::auth, "token too long");
    const auto dot1 = token.find('.');
    // A missing first dot carries npos into dot2, so one test covers both. For aa.bbb.c the dots
    // are at 2 and 6: the signed input is the first 6 characters and the payload is the 3 from
    // position 3.
    const auto dot2 = dot1 == std::string_view::npos ? dot1 : token.find('.', dot1 + 1);
    if (dot2 == std::string_view::npos || token.find('.', dot2 + 1) != std::string_view::npos) {
        return make_error(ErrorKind::auth, "not a JWT");
    }
    auto header = decode_part(token.substr(0, dot1));
    if (!header.ok()) return header;
    auto alg = header->find("alg");
    if (alg == header->end() || *alg != "ES256")
        return make_error(ErrorKind::auth, "unexpected JWT algorithm");
    std::string raw, der;
    if (!base64url_decode(token.substr(dot2 + 1), raw) || !raw_to_der(raw, der)) {
        return make_error(ErrorKind::auth, "malformed JWT signature");
    }
    // The signature covers the encoded text exactly as received. Dumping the decoded JSON again
    // could change key order or spacing and break the check.
    const std::string_view input = token.substr(0, dot2);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    const bool ok =
        ctx && EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, m_key->pkey) == 1 &&
        EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(der.data()), der.size(),
                         reinterpret_cast<const unsigned char*>(input.data()), input.size()) == 1;
    EVP_MD_CTX_free(ctx);
    if (!ok) return make_error(ErrorKind::auth, "JWT signature does not verify");
    return decode_part(token.substr(dot1 + 1, dot2 - dot1 - 1));
}

}  // namespace tavrik::server
