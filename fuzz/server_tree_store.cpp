// Fuzz target: the input's bytes choose writes (PUT, PATCH, POST, DELETE with plain values,
// objects, nulls and server values) made through the tree with restarts between them; the
// tree served before each restart must be the one loaded after it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "server/testing/store_agreement.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    std::string folder = "/tmp/tavrik-store-fuzz-XXXXXX";
    if (!::mkdtemp(folder.data())) return 0;
    std::size_t at = 1;
    const auto next = [&]() -> std::uint32_t { return at < size ? data[at++] : 0; };
    const std::size_t restart_every = 1 + data[0] % 16;
    const std::string differs =
        tavrik::server::testing::check_store_agreement(folder, next, size / 4 + 1, restart_every);
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        std::remove((folder + "/agreement.db" + suffix).c_str());
    ::rmdir(folder.c_str());
    if (!differs.empty()) {
        std::fprintf(stderr, "%s\n", differs.c_str());
        std::abort();
    }
    return 0;
}
