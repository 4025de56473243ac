// The file-descriptor limit: raised at start-up, and the connection cap below it.
#include "server/descriptors.h"

#include <sys/resource.h>

#include <algorithm>

namespace tavrik::server {

std::uint64_t descriptor_limit() {
    rlimit r{};
    if (::getrlimit(RLIMIT_NOFILE, &r) != 0) return 1024;
    return r.rlim_cur == RLIM_INFINITY ? UINT64_MAX : static_cast<std::uint64_t>(r.rlim_cur);
}

std::uint64_t raise_descriptor_limit() {
    rlimit r{};
    if (::getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur != r.rlim_max) {
        r.rlim_cur = r.rlim_max;
        (void)::setrlimit(RLIMIT_NOFILE, &r);
    }
    return descriptor_limit();
}

std::size_t connection_cap(std::uint64_t limit, std::size_t wanted) {
    // Below the reserve, half of what there is still lets a few clients in.
    const std::uint64_t room =
        limit > 2 * k_reserved_descriptors ? limit - k_reserved_descriptors : limit / 2;
    return static_cast<std::size_t>(std::min<std::uint64_t>(room, wanted));
}

}  // namespace tavrik::server
