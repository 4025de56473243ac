// Command-line parsing: good values land, bad ones name the option.
#include "app/options.h"

#include <gtest/gtest.h>

namespace tavrik::app {
namespace {

// Everything goes through one parse_options call, so this also checks that options leave each
// other alone: --headless and --offline must not swallow the argument that follows them.
TEST(Options, ParsesEveryOption) {
    auto o = parse_options({"--headless",
                            "--frames",
                            "30",
                            "--screenshot",
                            "a.png",
                            "--seed",
                            "7",
                            "--data-dir",
                            "/tmp/x",
                            "--cloud",
                            "http://127.0.0.1:9/",
                            "--classic",
                            "6",
                            "--display",
                            "1536x2048",
                            "--offline",
                            "--state-file",
                            "s.json",
                            "--join",
                            "abcdeh"});
    // Has to come first, because the checks below read the parsed value through o.
    ASSERT_TRUE(o.ok()) << o.error().message;
    EXPECT_TRUE(o->headless);
    EXPECT_EQ(o->frames, 30);
    EXPECT_EQ(o->screenshot, "a.png");
    // The seed is optional, and an empty optional never equals 7, so this also fails if no seed
    // was stored.
    EXPECT_EQ(o->seed, 7u);
    EXPECT_EQ(o->data_dir, "/tmp/x");
    // The address was given with a slash at the end and is stored without it.
    EXPECT_EQ(o->cloud_url, "http://127.0.0.1:9");
    EXPECT_EQ(o->classic, 6);
    EXPECT_EQ(o->display_w, 1536);
    EXPECT_EQ(o->display_h, 2048);
    EXPECT_TRUE(o->offline);
    EXPECT_EQ(o->state_file, "s.json");
    EXPECT_EQ(o->join, "ABCDEH") << "a code is kept in capitals";
}

TEST(Options, RejectsBadValuesByName) {
    // A number must use up its whole argument: 12x is refused, not read as 12. ABCDE is one
    // character shorter than the code accepted above, while ABCDEO and ABC1EF have its length but
    // are refused for their characters.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--frames"}, "--frames"},           {{"--frames", "-3"}, "--frames"},
        {{"--frames", "12x"}, "--frames"},    {{"--classic", "9"}, "--classic"},
        {{"--classic", "3"}, "--classic"},    {{"--seed", "abc"}, "--seed"},
        {{"--display", "1080"}, "--display"}, {{"--display", "0x0"}, "--display"},
        {{"--cloud", "ftp://x"}, "--cloud"},  {{"--data-dir", ""}, "--data-dir"},
        {{"--state-file"}, "--state-file"},   {{"--fly"}, "--fly"},
        {{"--join", "ABCDE"}, "--join"},      {{"--join", "ABCDEO"}, "--join"},
        {{"--join", "ABC1EF"}, "--join"},     {{"--join"}, "--join"},
    };
    for (const auto& [args, name] : cases) {
        auto o = parse_options(args);
        // Stops at the first case that parses, since error() is read next.
        ASSERT_FALSE(o.ok()) << args[0];
        EXPECT_NE(o.error().message.find(name), std::string::npos) << o.error().message;
    }
}

}  // namespace
}  // namespace tavrik::app
