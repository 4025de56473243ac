// What a player may store: every text it writes within its size and shape, picture
// addresses naming only the hosts the operator allows, and its own node within its bytes.
#include <gtest/gtest.h>

#include "server/testing/cloud_fixture.h"
#include "server/write_bounds.h"

namespace tavrik::server::testing {
namespace {

// Runs the cloud with one allowed picture host and a small account bound, so both limits can be
// reached with short requests.
class WriteBoundsTest : public CloudFixture {
protected:
    void adjust(Options& options) override {
        // Written in lower case because address_host lowers only the address, and the configured
        // entry is compared as it stands.
        options.picture_hosts = {"pictures.example"};
        // 12288 bytes: above the 8192 a games list may reach alone, so that field's own limit is
        // met before the node's.
        options.max_account_bytes = 12 * 1024;
    }
};

TEST_F(WriteBoundsTest, ATextsSizeAndShapeAndItsPictureHostAreChecked) {
    const TestUser u = sign_up();
    const std::string me = "users/" + u.uid;
    // The values are JSON bodies, so the quotes belong to the request and not to the 13 characters
    // of the name.
    const std::string long_name = "\"" + std::string(13, 'n') + "\"";
    // Twelve characters in 24 bytes: accepted only if the name's length is counted in characters
    // rather than bytes.
    std::string twelve_wide = "\"";
    for (int i = 0; i < 12; ++i) twelve_wide += "\xc3\xa9";  // é, two bytes each
    twelve_wide += "\"";
    // Status 401 marks a refusal by the field rules and 400 one by the picture hosts. The text
    // "javascript:alert(1)" has no host either, yet 401 is expected, so the rules must answer
    // before the host check. The address past 512 bytes is 25 + 500 = 525 long and names the
    // allowed host, so only its length can refuse it.
    const struct {
        const char* name;
        std::string path;
        std::string value;
        int status;
    } cases[] = {
        {"a name of 12 characters", me + "/profile/nickname", "\"Twelve chars\"", 200},
        {"a name of 12 two-byte characters", me + "/profile/nickname", twelve_wide, 200},
        {"a name of 13", me + "/profile/nickname", long_name, 401},
        {"a name with a line break", me + "/profile/nickname", "\"a\\nb\"", 401},
        {"a built-in avatar", me + "/profile/imageUrl", "\"12\"", 200},
        {"a picture of the allowed host", me + "/profile/imageUrl",
         "\"https://pictures.example/p/1.png\"", 200},
        {"the allowed host in capitals", me + "/profile/imageUrl",
         "\"https://PICTURES.example:443/p/1.png\"", 200},
        {"a picture of another host", me + "/profile/imageUrl",
         "\"https://elsewhere.example/p/1.png\"", 400},
        {"the allowed host as another's subdomain", me + "/profile/imageUrl",
         "\"https://pictures.example.elsewhere.example/1.png\"", 400},
        {"another host inside a whole profile", me + "/profile",
         R"({"nickname":"Ann","imageUrl":"http://elsewhere.example/1.png"})", 400},
        {"a picture that is no address", me + "/profile/imageUrl", "\"javascript:alert(1)\"", 401},
        {"a picture address past 512 bytes", me + "/profile/imageUrl",
         "\"https://pictures.example/" + std::string(500, 'p') + "\"", 401},
        {"a statistics string", me + "/profile/totalGame", "\"1,0,0,0,0,0,0,0,0,0,0,0,0,0,0\"",
         200},
        {"a statistics string of letters", me + "/profile/totalGame", "\"<script>\"", 401},
        {"a statistics string past 256 bytes", me + "/profile/totalWin",
         "\"" + std::string(257, '1') + "\"", 401},
        {"a games list", me + "/profile/games", "\"1_4|g1,2_5|g2\"", 200},
        {"a games list past 8192 bytes", me + "/profile/games",
         "\"" + std::string(8193, 'g') + "\"", 401},
        {"the match text past 200 bytes", me + "/match", "\"" + std::string(201, 'm') + "\"", 401},
        {"a push token past 256 bytes", me + "/fcm/token", "\"" + std::string(257, 't') + "\"",
         401},
    };
    // All rows write as the same user, so accepted values stay in the node for later rows; the
    // accepted ones are short enough to keep it far below its bound.
    for (const auto& c : cases) {
        // Names the failing row, since the expectation is shared by all of them.
        SCOPED_TRACE(c.name);
        auto r = http().put(target(c.path, u.id_token), c.value);
        EXPECT_EQ(r.status, c.status) << r.body;
    }
}

// Fills the node past its bound, then shows that a small write is refused until another write
// makes room.
TEST_F(WriteBoundsTest, APlayersOwnNodeStaysWithinItsBytes) {
    const TestUser u = sign_up();
    const std::string node = "users/" + u.uid;
    const std::string nickname = target(node + "/profile/nickname", u.id_token);
    // 8000 bytes pass the games field's limit of 8192 and leave the node under 12288.
    ASSERT_EQ(
        http()
            .put(target(node + "/profile/games", u.id_token), "\"" + std::string(8000, 'g') + "\"")
            .status,
        200);
    // The operator is bounded by neither the rules nor the bytes: it fills the node past them.
    ASSERT_EQ(
        http().put(target(node + "/match", admin()), "\"" + std::string(4500, 'm') + "\"").status,
        200);
    // 8000 + 4500 = 12500 bytes already exceed 12288, so even a three-letter name is refused: the
    // node as a whole is measured, not the change.
    auto over = http().put(nickname, "\"Ann\"");
    EXPECT_EQ(over.status, 413) << over.body;
    // A write that makes room goes through, and then the one refused.
    ASSERT_EQ(http().del(target(node + "/match", u.id_token)).status, 200);
    // The same request as before; with the 4500 bytes gone the node fits again.
    EXPECT_EQ(http().put(nickname, "\"Ann\"").status, 200);
}

// Covers each delimiter that ends a host, an address that ends with its host, and texts without
// "://", which give an empty host.
TEST(AddressHost, TheHostOfAnAddress) {
    const struct {
        const char* address;
        const char* host;
    } cases[] = {
        {"https://Pictures.Example/a.png", "pictures.example"},
        {"http://host:8080/a", "host"},
        {"https://host?x=1", "host"},
        {"https://host#frag", "host"},
        {"https://host", "host"},
        {"no address", ""},
        {"//host/a", ""},
    };
    // The left side is a std::string, so the texts are compared and not the pointers.
    for (const auto& c : cases) EXPECT_EQ(address_host(c.address), c.host) << c.address;
}

}  // namespace
}  // namespace tavrik::server::testing
