// Token buckets per address: calls allowed in a burst and then at the rate, and calls that wait
// their turn, each turn taken ahead so the next waits longer, up to the longest wait.
#include "server/rate_limit.h"

#include <gtest/gtest.h>

namespace tavrik::server {
namespace {

TEST(RateLimiterTest, ABurstThenTheRateForEachAddressOnItsOwn) {
    RateLimiter limiter(RateLimit{3, 2});
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(limiter.allow("a", 1000)) << i;
    EXPECT_FALSE(limiter.allow("a", 1000));
    EXPECT_TRUE(limiter.allow("b", 1000)) << "another address has its own bucket";
    EXPECT_FALSE(limiter.allow("a", 1400)) << "0.8 of a call back";
    EXPECT_TRUE(limiter.allow("a", 1500));
    EXPECT_FALSE(limiter.allow("a", 1500));
    EXPECT_TRUE(RateLimiter(RateLimit{}).allow("a", 0)) << "no limit";
}

TEST(RateLimiterTest, CallsPastTheRateWaitTheirTurnsInOrderUpToTheLongestWait) {
    struct Step {
        const char* key;
        std::int64_t at_ms;
        std::int64_t wait;  // -1: refused
    };
    const Step steps[] = {
        {"a", 0, 0},       {"a", 0, 0},       // the burst of two
        {"a", 0, 250},     {"a", 0, 500},     // four a second: a turn each quarter
        {"a", 0, 750},     {"a", 0, 1000},    //
        {"a", 0, -1},      {"b", 0, 0},       // more than a second away; another address
        {"a", 600, 650},   {"a", 1000, 500},  // turns come back as time passes
        {"a", 10000, 0},   {"a", 10000, 0},   // a full bucket again
        {"a", 10000, 250},
    };
    RateLimiter limiter(RateLimit{2, 4});
    for (const Step& s : steps) {
        EXPECT_EQ(limiter.wait_ms(s.key, s.at_ms, 1000), s.wait)
            << s.key << " at " << s.at_ms << " ms";
    }
}

}  // namespace
}  // namespace tavrik::server
