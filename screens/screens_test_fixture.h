// Test fixture of the screens: one device (a data folder with its stores, a runtime with
// every screen, recorded sound and device) against a fake cloud and a fake Facebook login
// that outlive it, so a test can restart the device over the same files and cloud.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/clock.h"
#include "engine/runtime.h"
#include "game/art_cache.h"
#include "net/facebook.h"
#include "net/fake_cloud_client.h"
#include "online/outbox.h"
#include "platform/files/debug_log.h"
#include "screens/screens.h"
#include "state/game_state.h"
#include "storage/storage.h"

namespace tavrik::screens::testing {

// Hands results to whichever device is running now.
class ForwardSink final : public engine::AsyncSink {
public:
    void post(engine::AsyncResult r) override {
        if (to) to->post(std::move(r));
    }
    engine::AsyncSink* to = nullptr;
};

// A display: 1080 x 1920 is tall, 1536 x 2048 wide.
struct Display {
    int w = 1080, h = 1920;
};

class Device {
public:
    // facebook_pump: what moves the Facebook login on each frame (a fake's pump; nothing for
    // one whose transfers ride on the cloud client's transport).
    Device(const std::string& dir, ForwardSink& sink, net::CloudClient* cloud,
           net::FacebookLogin* facebook, std::function<void()> facebook_pump, bool connected,
           std::int64_t now_ms, Display display = {})
        : storage(files::DataFolder(dir), log),
          rt(engine::fit_view(display.w, display.h), engine::Services{&audio, &text, &system}),
          outbox(rt, &storage.secure, clock),
          m_sink(sink),
          m_cloud(cloud),
          m_facebook_pump(std::move(facebook_pump)) {
        clock.set_ms(now_ms);
        system.connected = connected;
        state.clock = &clock;
        state.storage = &storage;
        // The device's cloud calls go through its outbox, as the program's do.
        if (cloud) {
            outbox.attach(*cloud);
            online::use_outbox(state, outbox);
        }
        state.screens.facebook = facebook;
        state.screens.seed = 7;
        rt.set_state(&state);
        game::testing::preload_art(rt.images());
        add_screens(rt);
        sink.to = cloud ? static_cast<engine::AsyncSink*>(&outbox) : &rt;
    }
    ~Device() { m_sink.to = nullptr; }

    void start() { rt.goto_screen("init"); }
    void step() {
        if (m_cloud) outbox.pump();
        if (m_facebook_pump) m_facebook_pump();
        rt.step_frame();
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) step();
    }
    // Steps until the condition holds, at most max_frames; returns whether it held.
    bool until(const std::function<bool()>& done, int max_frames = 2000) {
        for (int i = 0; i < max_frames; ++i) {
            if (done()) return true;
            step();
        }
        return done();
    }
    bool until_screen(const std::string& name, int max_frames = 2000) {
        return until([&] { return rt.screen() == name; }, max_frames);
    }
    bool until_element(const std::string& name, int max_frames = 2000) {
        return until([&] { return rt.count(name) > 0; }, max_frames);
    }
    void tap(float vx, float vy) {
        rt.press(vx, vy);
        step();
        rt.release(vx, vy);
        step();
    }
    // Taps the centre of the first live element with this name; false when there is none.
    bool press(const std::string& name) {
        engine::Element* e = rt.find(name);
        if (!e) return false;
        tap(e->x - rt.view(rt.visible_view()).x, e->y - rt.view(rt.visible_view()).y);
        return true;
    }
    void type(const std::string& text) {
        engine::InputEvent ev;
        ev.kind = engine::InputEvent::Kind::text;
        ev.text = text;
        rt.push_input(std::move(ev));
        step();
    }
    void key(engine::Key k) {
        engine::InputEvent ev;
        ev.kind = engine::InputEvent::Kind::key;
        ev.key.key = k;
        rt.push_input(std::move(ev));
        step();
    }

    files::NullLog log;
    storage::Storage storage;
    core::FakeClock clock;
    engine::RecordingAudio audio;
    engine::ApproxTextMeasure text;
    engine::RecordingSystem system;
    GameState state;
    engine::Runtime rt;
    online::Outbox outbox;

private:
    ForwardSink& m_sink;
    net::CloudClient* m_cloud;
    std::function<void()> m_facebook_pump;
};

// A fresh folder, a fake cloud and a fake Facebook; devices come and go over them.
struct ScreensFixture : ::testing::Test {
    ScreensFixture() : cloud(sink), facebook(sink) {
        dir = ::testing::TempDir() + "/tavrik_screens_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        cloud.set_next_anonymous_uid("uid-a");
    }
    // A new device over the same folder and cloud (a start of the app).
    Device& boot(bool connected = true, Display display = {}) {
        device.reset();
        device = std::make_unique<Device>(
            dir, sink, &cloud, &facebook, [this] { facebook.pump(); }, connected, now_ms, display);
        device->start();
        return *device;
    }
    // The first start of a new player: name, avatar 0, menu.
    Device& first_start(const std::string& name = "ann") {
        Device& d = boot();
        EXPECT_TRUE(d.until_element("edit_box"));
        d.type(name);
        d.frames(40);
        EXPECT_TRUE(d.press("save_button"));
        EXPECT_TRUE(d.until_element("ok_button"));
        d.frames(5);
        EXPECT_TRUE(d.press("ok_button"));
        EXPECT_TRUE(d.until_screen("menu"));
        return d;
    }

    std::int64_t now_ms = 1'700'000'000'000;
    std::string dir;
    ForwardSink sink;
    net::FakeCloudClient cloud;
    net::FakeFacebookLogin facebook;
    std::unique_ptr<Device> device;
};

}  // namespace tavrik::screens::testing
