// The connection cap keeps room for the cloud's own files under the descriptor limit.
#include "server/descriptors.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

namespace tavrik::server {
namespace {

TEST(Descriptors, TheConnectionCapLeavesRoomForTheCloudsOwnFiles) {
    const struct {
        std::uint64_t limit;
        std::size_t wanted, cap;
    } cases[] = {
        {1024, 20000, 960},  // the common default: about 1,000 idle sockets no longer lock out
        {1048576, 20000, 20000}, {100, 20000, 50}, {1024, 10, 10}, {UINT64_MAX, 20000, 20000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(connection_cap(c.limit, c.wanted), c.cap)
            << "limit " << c.limit << ", wanted " << c.wanted;
    }
}

TEST(Descriptors, TheSoftLimitIsRaisedToTheHardOne) {
    rlimit r{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &r), 0);
    const rlim_t hard = r.rlim_max;
    r.rlim_cur = std::min<rlim_t>(hard, 256);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &r), 0);
    EXPECT_EQ(raise_descriptor_limit(),
              hard == RLIM_INFINITY ? UINT64_MAX : static_cast<std::uint64_t>(hard));
}

}  // namespace
}  // namespace tavrik::server
