// The tavrik program run headless: frames to a PNG, and a script with its state line.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string run(const std::string& args, int& status) {
    const std::string cmd = std::string(TAVRIK_EXE) + " " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    while (p && std::fgets(buf, sizeof buf, p)) out += buf;
    status = p ? pclose(p) : -1;
    return out;
}

TEST(Headless, FramesToScreenshot) {
    const std::string png = testing::TempDir() + "/tavrik_title.png";
    std::filesystem::remove(png);
    int status = 0;
    const std::string out = run("--headless --frames 5 --screenshot " + png, status);
    EXPECT_EQ(status, 0) << out;
    ASSERT_TRUE(std::filesystem::exists(png)) << out;
    EXPECT_GT(std::filesystem::file_size(png), 10'000u);
}

TEST(Headless, ScriptTapsAPegAndPrintsState) {
    const std::string script = testing::TempDir() + "/tavrik_title.script";
    std::ofstream(script) << "wait 2\npress sample_peg\nstate\npress nothing\n";
    int status = 0;
    const std::string out = run("--headless --seed 1 --script " + script, status);
    EXPECT_NE(out.find("{\"screen\":\"title\",\"elements\":["), std::string::npos) << out;
    EXPECT_NE(out.find("\"name\":\"sample_peg\""), std::string::npos);
    EXPECT_NE(out.find("\"game_clickable\":1"), std::string::npos);
    EXPECT_NE(out.find("script:4: no live element named 'nothing'"), std::string::npos);
    EXPECT_NE(status, 0);  // the bad line makes the run fail
}

TEST(Headless, BadOptionsExplainThemselves) {
    int status = 0;
    const std::string out = run("--classic 12", status);
    EXPECT_NE(status, 0);
    EXPECT_NE(out.find("--classic needs a code length"), std::string::npos) << out;
}

}  // namespace
