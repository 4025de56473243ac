// The browser build's stand-in for the cipher: libsodium is not there, so nothing is sealed
// here; the secure map files are framed for the page's store instead, which persists them only
// encrypted (web_store.js). Random bytes come from the browser's crypto.getRandomValues
// (emscripten's getentropy).
#include <unistd.h>

#include <cstdlib>

#include "platform/files/aead.h"

namespace tavrik::files::aead {

bool available() {
    return false;
}

void random_bytes(unsigned char* out, std::size_t size) {
    // getentropy gives at most 256 bytes a call.
    while (size > 0) {
        const std::size_t n = size < 256 ? size : 256;
        if (getentropy(out, n) != 0) std::abort();
        out += n;
        size -= n;
    }
}

void wipe(void* data, std::size_t size) {
    volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
    while (size-- > 0) *p++ = 0;
}

void seal(unsigned char*, const unsigned char*, std::size_t, const unsigned char*, std::size_t,
          const unsigned char*, const unsigned char*) {
    // Callers check available() first; sealing without a cipher is a programming error.
    std::abort();
}

bool open(unsigned char*, const unsigned char*, std::size_t, const unsigned char*, std::size_t,
          const unsigned char*, const unsigned char*) {
    return false;
}

}  // namespace tavrik::files::aead
