// The secure map files' cipher on libsodium.
#include <sodium.h>

#include <cstdlib>

#include "platform/files/aead.h"

namespace tavrik::files::aead {

// Backs the aead interface with libsodium's XChaCha20-Poly1305 calls; sealing, opening and drawing
// random bytes first go through one initialisation helper. These assertions tie the sizes callers
// use for their buffers to libsodium's own, so a mismatch stops the build instead of overrunning
// memory.
static_assert(crypto_aead_xchacha20poly1305_ietf_KEYBYTES == k_key_bytes);
static_assert(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES == k_nonce_bytes);
static_assert(crypto_aead_xchacha20poly1305_ietf_ABYTES == k_tag_bytes);

namespace {
void ensure_sodium() {
    // sodium_init returns 0 the first time and 1 once the library is already set up, so repeating
    // the call is harmless and only a negative result is a failure.
    if (sodium_init() < 0) {
        // Without a working random source no file can be sealed safely.
        std::abort();
    }
}
}  // namespace

bool available() {
    return true;
}

void random_bytes(unsigned char* out, std::size_t size) {
    ensure_sodium();
    randombytes_buf(out, size);
}

void wipe(void* data, std::size_t size) {
    sodium_memzero(data, size);
}

void seal(unsigned char* out, const unsigned char* plain, std::size_t size, const unsigned char* ad,
          std::size_t ad_size, const unsigned char* nonce, const unsigned char* key) {
    ensure_sodium();
    unsigned long long sealed_size = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(out, &sealed_size, plain, size, ad, ad_size, nullptr,
                                               nonce, key);
}

bool open(unsigned char* out, const unsigned char* sealed, std::size_t sealed_size,
          const unsigned char* ad, std::size_t ad_size, const unsigned char* nonce,
          const unsigned char* key) {
    ensure_sodium();
    unsigned long long plain_size = 0;
    // libsodium returns 0 when the tag matches and -1 otherwise, hence the comparison.
    return crypto_aead_xchacha20poly1305_ietf_decrypt(out, &plain_size, nullptr, sealed,
                                                      sealed_size, ad, ad_size, nonce, key) == 0;
}

}  // namespace tavrik::files::aead
