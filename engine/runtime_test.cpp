// Runtime semantics: timers, passes, screen changes, async delivery, touch dispatch.
#include "engine/runtime.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace tavrik::engine {
namespace {

// Everything the probes saw, in order, as "name:event" lines.
using Log = std::vector<std::string>;

// Turns each event it receives into one text line in a log that the test owns and the probe only
// borrows. Several probes can share one log, so a comparison of the whole log checks the order of
// events across elements as well as within one.
class Probe : public Element {
public:
    Probe(std::string name, Log* log) : Element(std::move(name)), m_log(log) {}
    void on_create() override { note("create"); }
    // Steps and timers carry the frame number, so a test can demand an exact frame and not just an
    // order.
    void on_step() override { note("step@" + std::to_string(rt().frame())); }
    void on_timer(int n) override {
        note("timer" + std::to_string(n) + "@" + std::to_string(rt().frame()));
    }
    void on_async(const AsyncResult& r) override { note("async:" + r.kind); }
    void on_press(const Touch&) override { note("press"); }
    void on_release(const Touch&) override { note("release"); }
    void on_global_release(const Touch&) override { note("global_release"); }
    void on_destroy() override { note("destroy"); }

protected:
    // A null log switches recording off. The log is protected, not private, so that derived probes
    // can hand it on to the elements they create.
    void note(const std::string& what) {
        if (m_log) m_log->push_back(name() + ":" + what);
    }
    Log* m_log;
};

Runtime make_runtime() {
    return Runtime(fit_view(1080, 1920), Services{});
}

// Keeps the log lines that contain the needle, in their order. The match is a plain substring over
// the element name and the event together, so "release" also picks up "global_release"; put a
// colon in front to match the start of the event.
std::vector<std::string> only(const Log& log, const std::string& needle) {
    std::vector<std::string> out;
    for (const auto& line : log)
        if (line.find(needle) != std::string::npos) out.push_back(line);
    return out;
}

TEST(RuntimeTimers, TimerSetToNFiresOnExactlyTheNthFrame) {
    for (int n : {1, 2, 10, 60}) {
        SCOPED_TRACE("timer of " + std::to_string(n) + " frames");
        Runtime rt = make_runtime();
        Log log;
        auto* p = rt.create<Probe>(0, 0, "p", &log);
        // One frame passes before the timer is set, so the expected frame is 1 + n and not n: a
        // timer of 10 must fire on frame 11. This tells a countdown from a comparison with the
        // absolute frame number.
        rt.step_frame();  // frame 1
        p->set_timer(3, n);
        // Three frames more than needed, so that a timer firing a second time would show up in the
        // count below.
        for (int i = 0; i < n + 3; ++i) rt.step_frame();
        const auto fired = only(log, "timer3");
        ASSERT_EQ(fired.size(), 1u);
        EXPECT_EQ(fired[0], "p:timer3@" + std::to_string(1 + n));
    }
}

TEST(RuntimeTimers, TimerSetInsideItsOwnHandlerRepeatsEveryPeriod) {
    // A timer fires once, so the handler has to set it again to repeat. Setting it while the
    // timers run must not cost the new count a frame: set at creation it fires on frame 5, set
    // again there it fires on frame 10, then 15.
    class Ticker : public Probe {
    public:
        using Probe::Probe;
        void on_create() override { set_timer(0, 5); }
        void on_timer(int n) override {
            Probe::on_timer(n);
            set_timer(0, 5);
        }
    };
    Runtime rt = make_runtime();
    Log log;
    rt.create<Ticker>(0, 0, "t", &log);
    for (int i = 0; i < 16; ++i) rt.step_frame();
    EXPECT_EQ(only(log, "timer0"),
              (std::vector<std::string>{"t:timer0@5", "t:timer0@10", "t:timer0@15"}));
}

TEST(RuntimeTimers, RunTimerCallsNowAndSwitchesItOff) {
    Runtime rt = make_runtime();
    Log log;
    auto* p = rt.create<Probe>(0, 0, "p", &log);
    p->set_timer(2, 30);
    EXPECT_EQ(p->timer(2), 30);
    // The direct call runs on_timer at once, outside any frame, and leaves the timer reading -1,
    // which means off. The 40 frames that follow outlast the original 30, so a count left running
    // would add a second line.
    p->run_timer(2);
    EXPECT_EQ(p->timer(2), -1);
    for (int i = 0; i < 40; ++i) rt.step_frame();
    EXPECT_EQ(only(log, "timer2").size(), 1u);
}

TEST(RuntimePasses, ElementCreatedDuringStepJoinsTheNextPass) {
    class Spawner : public Probe {
    public:
        using Probe::Probe;
        void on_step() override {
            Probe::on_step();
            // Without this flag a new child would appear on every step and the exact log below
            // would not hold.
            if (!spawned) {
                spawned = true;
                rt().create<Probe>(0, 0, "child", m_log);
            }
        }
        bool spawned = false;
    };
    Runtime rt = make_runtime();
    Log log;
    rt.create<Spawner>(0, 0, "s", &log);
    rt.step_frame();
    rt.step_frame();
    // The child's on_create runs inside the spawner's step, hence "child:create" between the two
    // spawner steps. There is no "child:step@1", because the step pass of frame 1 was already
    // under way when the child was added.
    EXPECT_EQ(log, (Log{"s:create", "s:step@1", "child:create", "s:step@2", "child:step@2"}));
}

TEST(RuntimePasses, RemovedElementRunsClosingActionsAtOnceAndGetsNoMoreEvents) {
    class Killer : public Probe {
    public:
        using Probe::Probe;
        void on_step() override {
            Probe::on_step();
            if (victim) {
                rt().destroy(*victim);
                rt().destroy(*victim);  // twice is harmless
                // The victim leaves the element list after this pass, so the pointer must not be
                // used on the next step. Within the pass it is still valid, which is what the
                // second destroy call relies on.
                victim = nullptr;
            }
        }
        Element* victim = nullptr;
    };
    Runtime rt = make_runtime();
    Log log;
    auto* k = rt.create<Killer>(0, 0, "k", &log);
    // Created after the killer, so its turn in the step pass comes later. The missing "v:step@1"
    // therefore proves that removal takes effect within the running pass.
    k->victim = rt.create<Probe>(0, 0, "v", &log);
    rt.step_frame();
    rt.step_frame();
    EXPECT_EQ(log, (Log{"k:create", "v:create", "k:step@1", "v:destroy", "k:step@2"}));
    EXPECT_EQ(rt.count("v"), 0);
}

TEST(RuntimePasses, RemovalOutsideAFrameKeepsTheRemoverAliveWhileItsActionsRun) {
    // A dialog whose closing action removes its buttons and opens another screen, removed
    // from outside any frame: nothing may be freed while its on_destroy still runs.
    class Dialog : public Probe {
    public:
        using Probe::Probe;
        void on_destroy() override {
            Probe::on_destroy();
            rt().destroy_all("button");
            note("still here");  // touches this element after the nested removals
            // No frame is running, yet the change cannot happen at once, since it would discard
            // the dialog whose on_destroy is still on the stack. The expected log puts "after
            // goto" ahead of "b1:create": the change waits for the closing actions to return.
            rt().goto_screen("b");
            note("after goto");
        }
    };
    Runtime rt = make_runtime();
    Log log;
    rt.add_screen("a", [&](Runtime& r) {
        r.create<Dialog>(0, 0, "dialog", &log);
        r.create<Probe>(0, 0, "button", &log);
    });
    rt.add_screen("b", [&](Runtime& r) { r.create<Probe>(0, 0, "b1", &log); });
    rt.goto_screen("a");
    // The closing actions nest here: the dialog's on_destroy removes the button, whose own
    // on_destroy runs to its end before the dialog goes on.
    rt.destroy(*rt.find("dialog"));
    EXPECT_EQ(log, (Log{"dialog:create", "button:create", "dialog:destroy", "button:destroy",
                        "dialog:still here", "dialog:after goto", "b1:create"}));
    EXPECT_EQ(rt.screen(), "b");
}

TEST(RuntimeInput, AreaOfNoSizeIsNeverHit) {
    Runtime rt = make_runtime();
    Log log;
    auto* p = rt.create<Probe>(100, 100, "p", &log);
    p->set_hit_rect(40, 40);
    // A scale of zero shrinks the 40 by 40 area to nothing. The press lands exactly on the
    // element's position, the one point that a test with inclusive edges could still count as a
    // hit.
    p->scale = 0;
    rt.press(100, 100);
    rt.step_frame();
    EXPECT_TRUE(only(log, ":press").empty());
}

TEST(RuntimeScreens, LeavingAScreenDiscardsElementsWithoutClosingActions) {
    Runtime rt = make_runtime();
    Log log;
    rt.add_screen("a", [&](Runtime& r) { r.create<Probe>(0, 0, "a1", &log); });
    rt.add_screen("b", [&](Runtime& r) { r.create<Probe>(0, 0, "b1", &log); });
    // No frame is in progress, so the change is complete when the call returns and the screen name
    // can be read on the next line.
    rt.goto_screen("a");
    EXPECT_EQ(rt.screen(), "a");
    rt.goto_screen("b");
    EXPECT_EQ(rt.screen(), "b");
    EXPECT_EQ(log, (Log{"a1:create", "b1:create"}));  // no "a1:destroy"
    EXPECT_EQ(rt.count("a1"), 0);
}

TEST(RuntimeScreens, ChangeAskedDuringAFrameHappensAtItsEnd) {
    class Leaver : public Probe {
    public:
        using Probe::Probe;
        void on_step() override {
            Probe::on_step();
            rt().goto_screen("b");
        }
    };
    Runtime rt = make_runtime();
    Log log;
    // The leaver is created first, so it asks for the change while a2 still has its step to come.
    rt.add_screen("a", [&](Runtime& r) {
        r.create<Leaver>(0, 0, "leaver", &log);
        r.create<Probe>(0, 0, "a2", &log);
    });
    rt.add_screen("b", [&](Runtime& r) { r.create<Probe>(0, 0, "b1", &log); });
    rt.goto_screen("a");
    rt.step_frame();
    EXPECT_EQ(rt.screen(), "b");
    // a2 still stepped in the frame that asked for the change: the change waits for the end.
    EXPECT_EQ(log, (Log{"leaver:create", "a2:create", "leaver:step@1", "a2:step@1", "b1:create"}));
}

TEST(RuntimeScreens, ControllerMayOpenTheNextScreenAtOnce) {
    Runtime rt = make_runtime();
    Log log;
    // This controller asks for another screen while its own screen is still being set up. Both
    // changes must finish inside the single goto_screen call below, as the test never steps a
    // frame.
    rt.add_screen("init", [](Runtime& r) { r.goto_screen("loading"); });
    rt.add_screen("loading", [&](Runtime& r) { r.create<Probe>(0, 0, "bar", &log); });
    rt.goto_screen("init");
    EXPECT_EQ(rt.screen(), "loading");
    EXPECT_EQ(rt.count("bar"), 1);
}

TEST(RuntimeAsync, ResultsArriveInPostOrderToEveryElementAliveAtThatMoment) {
    // The first handler removes the second element and creates a third: the removed one
    // misses the result, the new one waits for the next result.
    class Reactor : public Probe {
    public:
        using Probe::Probe;
        void on_async(const AsyncResult& r) override {
            Probe::on_async(r);
            // The check on the kind limits the reaction to the first result. The pointer to the
            // other element is not cleared, so this check also keeps the second result from using
            // it after its removal.
            if (r.kind == "one" && other) {
                rt().destroy(*other);
                rt().create<Probe>(0, 0, "late", m_log);
            }
        }
        Element* other = nullptr;
    };
    Runtime rt = make_runtime();
    Log log;
    auto* first = rt.create<Reactor>(0, 0, "first", &log);
    first->other = rt.create<Probe>(0, 0, "second", &log);
    log.clear();
    rt.post(AsyncResult{"one"});
    rt.post(AsyncResult{"two"});
    rt.step_frame();
    // Both results are delivered in one frame, but each has its own round of receivers. During
    // "one" the second element is removed before its turn and "late" is created too late to join;
    // by "two" the living are first and late.
    EXPECT_EQ(only(log, "async"), (Log{"first:async:one", "first:async:two", "late:async:two"}));
}

TEST(RuntimeAsync, PostingFromOtherThreadsKeepsEachThreadsOrder) {
    // Stores whole results, since the checks need the status and request fields that a Probe does
    // not log.
    class Collector : public Element {
    public:
        Collector() : Element("collector") {}
        void on_async(const AsyncResult& r) override { seen.push_back(r); }
        std::vector<AsyncResult> seen;
    };
    Runtime rt = make_runtime();
    auto* c = rt.create<Collector>(0, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&rt, t] {
            for (int i = 0; i < 250; ++i) {
                AsyncResult r;
                r.kind = "n";
                // The status carries the thread number and the request carries the position within
                // that thread, so every result says where it belongs in the order.
                r.status = t;
                r.request = static_cast<std::uint64_t>(i);
                rt.post(r);
            }
        });
    // All threads must be done before the frame runs. Then the 4 times 250 results are all in the
    // queue, and one frame has to deliver the full 1000.
    for (auto& th : threads) th.join();
    rt.step_frame();
    ASSERT_EQ(c->seen.size(), 1000u);
    // Holds the next request number expected from each thread. Results of different threads may
    // interleave in any way, but those with status 2, for instance, must arrive as 0, 1, 2 and so
    // on.
    std::vector<std::uint64_t> next(4, 0);
    for (const auto& r : c->seen) {
        EXPECT_EQ(r.request, next[static_cast<std::size_t>(r.status)]);
        ++next[static_cast<std::size_t>(r.status)];
    }
}

TEST(RuntimeAsync, ScreenChangeInAHandlerHandsTheRestToTheNextScreen) {
    class Opener : public Probe {
    public:
        using Probe::Probe;
        void on_async(const AsyncResult& r) override {
            Probe::on_async(r);
            rt().goto_screen("b");
        }
    };
    Runtime rt = make_runtime();
    Log log;
    rt.add_screen("a", [&](Runtime& r) {
        r.create<Opener>(0, 0, "opener", &log);
        r.create<Probe>(0, 0, "a2", &log);
    });
    rt.add_screen("b", [&](Runtime& r) { r.create<Probe>(0, 0, "b1", &log); });
    rt.goto_screen("a");
    rt.post(AsyncResult{"x"});
    rt.post(AsyncResult{"y"});
    rt.step_frame();
    // The result that triggers the change stops at the opener, so a2 never sees x although it was
    // alive. The remaining y is kept for the new screen and reaches b1 within the same step_frame
    // call.
    EXPECT_EQ(only(log, "async"), (Log{"opener:async:x", "b1:async:y"}));
}

TEST(RuntimeInput, PressGoesToElementsUnderThePointFrontFirstReleaseToAll) {
    Runtime rt = make_runtime();
    Log log;
    auto* back = rt.create<Probe>(100, 100, "back", &log);
    back->set_hit_rect(50, 50);
    back->depth = 10;
    auto* front = rt.create<Probe>(100, 100, "front", &log);
    // The press at (110, 110) is about 14.1 units from the centre, inside the radius of 20, and it
    // also falls in the rectangle behind. Both elements are hit, and the lower depth counts as the
    // front.
    front->set_hit_circle(20);
    front->depth = -10;
    auto* away = rt.create<Probe>(400, 400, "away", &log);
    away->set_hit_rect(10, 10);
    log.clear();
    rt.press(110, 110);
    rt.release(110, 110);
    rt.step_frame();
    EXPECT_EQ(only(log, "press"), (Log{"front:press", "back:press"}));
    // The plain release goes to the two pressed elements, front first. The global release follows
    // and reaches every element in creation order, even the one far from the touch.
    EXPECT_EQ(only(log, "release"), (Log{"front:release", "back:release", "back:global_release",
                                         "front:global_release", "away:global_release"}));
}

TEST(RuntimeInput, TouchesOnTheSecondViewLandInItsWorldUnits) {
    Runtime rt = make_runtime();
    Log log;
    auto* p = rt.create<Probe>(1000 + 50, 50, "p", &log);
    p->set_hit_rect(20, 20);
    rt.view(1).x = 1000;
    // Touches are converted through the visible view, so view 1 has to be shown before the frame:
    // 50 in the view plus its corner at 1000 gives 1050 in the world, where the element stands.
    rt.show_view(1);
    rt.press(50, 50);
    rt.step_frame();
    EXPECT_EQ(rt.touch().x, 1050);
    EXPECT_EQ(only(log, "press"), (Log{"p:press"}));
}

TEST(RuntimeDraw, DeeperElementsDrawFirstAndTiesKeepCreationOrder) {
    // A draw list holds commands and not elements, so each dot's radius serves as its mark in the
    // output.
    class Dot : public Element {
    public:
        Dot(float r) : Element("dot"), m_r(r) {}
        void on_draw(DrawList& dl) override { dl.circle(x, y, m_r, k_white); }
        float m_r;
    };
    Runtime rt = make_runtime();
    rt.create<Dot>(0, 0, 1.0f)->depth = 0;
    rt.create<Dot>(0, 0, 2.0f)->depth = 5;
    rt.create<Dot>(0, 0, 3.0f)->depth = 0;
    rt.create<Dot>(0, 0, 4.0f)->depth = -5;
    DrawList dl;
    rt.draw(dl);
    std::vector<float> radii;
    for (const auto& cmd : dl.commands()) radii.push_back(std::get<CircleCmd>(cmd).radius);
    // The depths are 0, 5, 0 and -5 in creation order. The dot at 5 is deepest and comes first,
    // the two at 0 keep their order as 1 then 3, and the one at -5 is drawn last, on top.
    EXPECT_EQ(radii, (std::vector<float>{2, 1, 3, 4}));
}

TEST(RuntimeFlights, ElementFliesAlongItsPathAndIsToldOnArrival) {
    class Flyer : public Probe {
    public:
        using Probe::Probe;
        void on_path_end() override { note("arrived@" + std::to_string(rt().frame())); }
    };
    Runtime rt = make_runtime();
    Log log;
    auto* f = rt.create<Flyer>(0, 0, "f", &log);
    // Started before frame 1, a flight of 10 frames ends on frame 10. The two extra frames check
    // that arrival is reported once and that the element stays at the end of its path.
    f->fly(Path::straight(0, 0, 100, 0), 10);
    for (int i = 0; i < 12; ++i) rt.step_frame();
    EXPECT_EQ(only(log, "arrived"), (Log{"f:arrived@10"}));
    EXPECT_FLOAT_EQ(f->x, 100);
    EXPECT_FALSE(f->flying());
}

TEST(RuntimeServices, RuntimesWithoutServicesEachKeepTheirOwnDevice) {
    Runtime quitting = make_runtime();
    Runtime other = make_runtime();
    quitting.services().system->open_url("https://example.org/");
    quitting.services().system->quit();
    const auto* seen = dynamic_cast<const RecordingSystem*>(other.services().system);
    ASSERT_NE(seen, nullptr);
    EXPECT_FALSE(seen->quit_requested) << "one runtime saw another's quit request";
    EXPECT_EQ(seen->last_url, "");
}

}  // namespace
}  // namespace tavrik::engine
