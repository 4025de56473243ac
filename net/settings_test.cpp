// The cloud address from the build and from --cloud.
#include "net/settings.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavrik::net {
namespace {

// Checks where the cloud address comes from: the build's defaults first, then a table of command
// lines run over a known base. The defaults are tested only for their form, since their values
// differ from build to build. Each table row gives the arguments, whether they are accepted and
// the address that should result.
TEST(CloudSettings, DefaultsComeFromTheBuild) {
    CloudSettings s = default_cloud_settings();
    EXPECT_TRUE(s.cloud_url.starts_with("http"));
    EXPECT_TRUE(s.match_path.starts_with("/"));
    EXPECT_EQ(s.match_url(), s.cloud_url + s.match_path);
}

TEST(CloudSettings, TheCommandLineOverridesTheAddress) {
    struct Case {
        std::vector<const char*> args;
        bool ok;
        std::string url;
    };
    CloudSettings base;
    // A base no build default supplies, so the row without --cloud shows that the base passes
    // through untouched.
    base.cloud_url = "http://default:1";
    const std::vector<Case> table = {
        {{"tavrik"}, true, "http://default:1"},
        {{"tavrik", "--cloud", "http://127.0.0.1:9000"}, true, "http://127.0.0.1:9000"},
        {{"tavrik", "--cloud=https://cloud.example/"}, true, "https://cloud.example"},
        {{"tavrik", "--other", "x", "--cloud", "http://h:2/base//"}, true, "http://h:2/base"},
        {{"tavrik", "--cloud"}, false, ""},
        {{"tavrik", "--cloud", "ftp://h"}, false, ""},
        {{"tavrik", "--cloud", "http://"}, false, ""},
        {{"tavrik", "--cloud", "http://h/?auth=x"}, false, ""},
        {{"tavrik", "--cloud", "http://h x"}, false, ""},
    };
    for (const auto& c : table) {
        std::string shown;
        for (auto a : c.args) shown += std::string(a) + " ";
        // Names the failing row by its arguments.
        SCOPED_TRACE(shown);
        auto s = settings_from_args(static_cast<int>(c.args.size()), c.args.data(), base);
        // Leaves the test on a mismatch, so the address below is read only from a result that
        // holds one.
        ASSERT_EQ(s.ok(), c.ok);
        if (c.ok) {
            EXPECT_EQ(s->cloud_url, c.url);
        }
    }
}

}  // namespace
}  // namespace tavrik::net
