// Which pages may read the cloud's answers: its own, the origins the operator named (with
// their preflights), and no other, through real HTTP.
#include <gtest/gtest.h>

#include "server/testing/cloud_fixture.h"

namespace tavrik::server::testing {
namespace {

// Sends real HTTP requests with different Origin headers to a running cloud and checks the status
// and CORS headers of the answers. CrossOriginTest names one partner origin in the options; its
// test stores a value, runs a table of requests against that one node, then reads the node again.
// The last test uses the plain CloudFixture, where the same partner origin is refused because
// nothing names it.
constexpr const char* k_partner = "https://partner.example";

class CrossOriginTest : public CloudFixture {
protected:
    void adjust(Options& options) override { options.cors_origins = {k_partner}; }
};

TEST_F(CrossOriginTest, OnlyTheOwnAndNamedOriginsAreServed) {
    const TestUser user = sign_up();
    // The target carries the user's own token and the PUT below gets 200, so a 403 in the table
    // comes from the Origin and not from the access rules.
    const std::string node = target("users/" + user.uid + "/match", user.id_token);
    ASSERT_EQ(http().put(node, "\"x\"").status, 200);
    // The cloud's own origin is the Host asked for, port included, so it has to be built from the
    // port of the running server.
    const std::string own = "http://127.0.0.1:" + std::to_string(port());
    const struct {
        const char* name;
        std::string method;
        HeaderList headers;
        int status;
        std::string allow_origin;  // the Access-Control-Allow-Origin expected, "" none
    } cases[] = {
        {"no origin: not a page", "GET", {}, 200, ""},
        {"the cloud's own page", "GET", {{"Origin", own}}, 200, ""},
        {"a named origin", "GET", {{"Origin", k_partner}}, 200, k_partner},
        {"a named origin, spelt in capitals",
         "GET",
         {{"Origin", "HTTPS://PARTNER.EXAMPLE"}},
         200,
         "HTTPS://PARTNER.EXAMPLE"},
        {"a named origin's host on another port",
         "GET",
         {{"Origin", "https://partner.example:8443"}},
         403,
         ""},
        {"another site", "GET", {{"Origin", "https://elsewhere.example"}}, 403, ""},
        {"another site writes", "PUT", {{"Origin", "https://elsewhere.example"}}, 403, ""},
        {"an opaque origin", "GET", {{"Origin", "null"}}, 403, ""},
        {"a preflight from a named origin",
         "OPTIONS",
         {{"Origin", k_partner},
          {"Access-Control-Request-Method", "PATCH"},
          {"Access-Control-Request-Headers", "content-type, if-match"}},
         204,
         k_partner},
        {"a preflight of a method not taken",
         "OPTIONS",
         {{"Origin", k_partner}, {"Access-Control-Request-Method", "TRACE"}},
         403,
         ""},
        {"a preflight from another site",
         "OPTIONS",
         {{"Origin", "https://elsewhere.example"}, {"Access-Control-Request-Method", "GET"}},
         403,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The refused PUT sends "y" where "x" is stored, so a write that slipped through would
        // show in the read after the loop.
        auto r = http().request(c.method, node, c.method == "PUT" ? "\"y\"" : "", c.headers);
        EXPECT_EQ(r.status, c.status) << r.body;
        // The answer repeats the origin as the page spelt it, capitals included. The refused rows
        // expect "".
        EXPECT_EQ(r.header("access-control-allow-origin"), c.allow_origin);
        // The answer depends on the Origin, so a cache must not hand one origin's answer to
        // another.
        if (!c.allow_origin.empty()) {
            EXPECT_EQ(r.header("vary"), "Origin");
        }
        if (c.status == 204) {
            EXPECT_NE(r.header("access-control-allow-methods").find("PATCH"), std::string::npos);
            EXPECT_EQ(r.header("access-control-allow-headers"), "content-type, if-match");
        }
    }
    // Refused writes changed nothing.
    EXPECT_EQ(http().get(node).body, "\"x\"");
}

// The administrator's token rules out missing rights as the cause of the 403.
TEST_F(CloudFixture, NoOtherOriginIsNamedByDefault) {
    auto r = http().get(target("users/nobody", admin()), {{"Origin", k_partner}});
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(r.header("access-control-allow-origin"), "");
    EXPECT_EQ(http().get(target("users/nobody", admin())).header("access-control-allow-origin"),
              "");
}

}  // namespace
}  // namespace tavrik::server::testing
