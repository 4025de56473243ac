// The script runner: commands, errors and the state line.
#include "engine/script.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tavrik::engine {
namespace {

// Runs script lines through a ScriptRunner on a real Runtime and checks what each costs and
// causes. Control goes from the runner to the host's step and from there into the runtime, so
// rt.frame() tells how many frames a line ran. Small elements record the touches, text and keys
// that reach them, while string streams catch the state line and the error lines. The hosts and
// the runner keep references to the runtime, so each test builds it first and lets it outlive
// them.
class CountingHost : public ScriptHost {
public:
    explicit CountingHost(Runtime& rt) : m_rt(rt) {}
    void step() override { m_rt.step_frame(); }
    std::string shot(const std::string& path) override {
        shots.push_back(path);
        // The path is recorded before the result is chosen, so a failed shot also appears in
        // `shots`.
        return path == "bad.png" ? "cannot write" : "";
    }
    std::string state_fields() override { return "\"coin\":5"; }
    std::vector<std::string> shots;

private:
    Runtime& m_rt;
};

class Button : public Element {
public:
    Button() : Element("play_button") { set_hit_rect(100, 50); }
    void on_release(const Touch&) override { ++releases; }
    void on_text(const std::string& t) override { typed += t; }
    void on_key(const KeyEvent& k) override { keys.push_back(k.key); }
    int releases = 0;
    std::string typed;
    std::vector<Key> keys;
};

TEST(Script, RunsCommandsAndReportsBadLines) {
    Runtime rt(fit_view(1080, 1920), Services{});
    rt.add_screen("menu", [](Runtime& r) { r.create<Button>(320, 600); });
    rt.goto_screen("menu");
    CountingHost host(rt);
    std::ostringstream out, err;
    ScriptRunner runner(rt, host, out, err);
    std::istringstream script(
        "# a comment\n"
        "press play_button\n"
        "tap 320 600\n"
        "tap 10 10\n"
        "type Ann Lee\n"
        "key Escape\n"
        "wait 3\n"
        "shot a.png\n"
        "shot bad.png\n"
        "press nothing_here\n"
        "tap x y\n"
        "wait -1\n"
        "fly away\n"
        "state\n");
    EXPECT_EQ(runner.run(script), 5);
    auto* b = rt.find_first<Button>();
    // The press by name and the tap at 320 600 both release on the button; the tap at 10 10 falls
    // outside its hit rectangle.
    EXPECT_EQ(b->releases, 2);
    EXPECT_EQ(b->typed, "Ann Lee");
    EXPECT_EQ(b->keys, (std::vector<Key>{Key::back}));
    EXPECT_EQ(host.shots, (std::vector<std::string>{"a.png", "bad.png"}));
    // One press and two taps take two frames each, text and key one each, and the wait three: 11
    // in all. Shots, bad lines and the state line run none.
    EXPECT_EQ(rt.frame(), 2u + 2 + 2 + 1 + 1 + 3);
    EXPECT_EQ(out.str(),
              "{\"screen\":\"menu\",\"elements\":[{\"name\":\"play_button\",\"x\":320.00,"
              "\"y\":600.00}],\"coin\":5}\n");
    const std::string e = err.str();
    // The number in an error counts the comment line too: "shot bad.png" is the ninth line of the
    // script, though only the eighth command.
    EXPECT_NE(e.find("script:9: shot failed"), std::string::npos) << e;
    EXPECT_NE(e.find("script:10: no live element named 'nothing_here'"), std::string::npos);
    EXPECT_NE(e.find("script:13: unknown command 'fly'"), std::string::npos);
}

TEST(Script, DragMovesTheTouchFrameByFrame) {
    class Tracker : public Element {
    public:
        Tracker() : Element("tracker") {}
        void on_global_move(const Touch& t) override { ys.push_back(t.y); }
        std::vector<float> ys;
    };
    Runtime rt(fit_view(1080, 1920), Services{});
    auto* t = rt.create<Tracker>(0, 0);
    CountingHost host(rt);
    std::ostringstream out, err;
    ScriptRunner runner(rt, host, out, err);
    EXPECT_TRUE(runner.run_line("drag 100 500 100 100 4"));
    // 400 units over 4 frames is 100 a frame. The press position, 500, is not reported as a move,
    // and the last move lands exactly on the end point.
    EXPECT_EQ(t->ys, (std::vector<float>{400, 300, 200, 100}));
    EXPECT_FALSE(rt.touch_down());
}

// A host whose frames are paced: counts the waits so a test sees that every frame of an
// `until` waited for its turn.
class PacedHost final : public CountingHost {
public:
    using CountingHost::CountingHost;
    void begin_real_time() override { ++begins; }
    void wait_next_frame() override { ++waits; }
    int begins = 0, waits = 0;
};

// An element that opens the "menu" screen once a given frame has passed, standing in for a
// start-up that waits on the cloud.
class LateSwitch : public Element {
public:
    explicit LateSwitch(std::uint64_t at) : Element("late_switch"), m_at(at) {}
    void on_step() override {
        if (rt().frame() >= m_at) rt().goto_screen("menu");
    }

private:
    std::uint64_t m_at;
};

TEST(Script, UntilStepsPacedFramesUntilTheConditionHolds) {
    struct Case {
        std::string line;
        bool ok;
        std::uint64_t frames;  // frames run by the line
        std::string error;     // part of the error line
    };
    // At 60 frames a second, 0.25 s allows 15 frames, too few for the switch at frame 30, and 1 s
    // allows 60. A limit of 601 s is over the maximum, so it is refused before any frame runs.
    const std::vector<Case> cases = {
        {"until screen menu 2", true, 30, ""},
        {"until element play_button 2", true, 30, ""},
        {"until screen loading 2", true, 0, ""},  // holds already: no frame
        {"until screen menu 0.25", false, 15, "screen 'menu' not reached within 0.25 s"},
        {"until element nothing 1", false, 60, "element 'nothing' not reached within 1 s"},
        {"until screen menu", false, 0, "usage: until"},
        {"until window menu 2", false, 0, "usage: until"},
        {"until screen menu 601", false, 0, "usage: until"},
    };
    // A fresh runtime for each case starts the frame count at zero, so it can be compared directly
    // with the case's own frames.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Runtime rt(fit_view(1080, 1920), Services{});
        rt.add_screen("loading", [](Runtime& r) { r.create<LateSwitch>(0, 0, 30); });
        rt.add_screen("menu", [](Runtime& r) { r.create<Button>(320, 600); });
        rt.goto_screen("loading");
        PacedHost host(rt);
        std::ostringstream out, err;
        ScriptRunner runner(rt, host, out, err);
        EXPECT_EQ(runner.run_line(c.line), c.ok) << err.str();
        EXPECT_EQ(rt.frame(), c.frames);
        EXPECT_EQ(host.waits, static_cast<int>(c.frames));
        // An empty text would be found in any string, so cases without an expected error skip the
        // search.
        if (!c.error.empty()) {
            EXPECT_NE(err.str().find(c.error), std::string::npos) << err.str();
        }
    }
}

TEST(Script, JsonEscapeHandlesQuotesAndControls) {
    EXPECT_EQ(json_escape("a\"b\\c\n\x01"), "a\\\"b\\\\c\\n\\u0001");
}

}  // namespace
}  // namespace tavrik::engine
