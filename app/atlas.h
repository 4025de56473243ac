// Atlas: a device brought to each screen and dialog of the game on a chosen display, the same
// walk for the layout test (what is drawn, measured with the real fonts) and for the
// screenshot gallery (atlas_gallery).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "engine/runtime.h"
#include "engine/services.h"
#include "net/fake_cloud_client.h"
#include "platform/files/debug_log.h"
#include "platform/files/temp_folder.h"
#include "rewards/bank.h"
#include "rewards/sponsor_video.h"
#include "state/game_state.h"
#include "storage/storage.h"

namespace tavrik::app::atlas {

struct Display {
    int w = 1080, h = 1920;
    std::string name() const { return std::to_string(w) + "x" + std::to_string(h); }
};

// The phone and tablet displays every screen is laid out for.
const std::vector<Display>& displays();

// One device: its own data folder, a fake cloud that never fails, a sponsor card for the bank,
// and a signed-in player with a name, an avatar, coins and a few stored games.
class Device {
public:
    Device(Display display, engine::TextMeasure& text);
    ~Device();

    void frames(int n);
    // Taps the centre of the first live element with this name; false when there is none.
    bool press(const std::string& name);
    void tap(float vx, float vy);
    // A new Classic game of `length` pegs with a known code, opened on the game screen.
    void open_classic(int length);
    // A stored game of `type` and `length` with the given rows, opened as the list opens it.
    void open_stored(int type, int length, const std::string& progress1, int status1,
                     const std::string& progress2 = "", int status2 = 1);
    // Guesses each row of `rows` ("0,1,2,3:..."), one tap per peg on the tray, then the guess
    // button, waiting for each row to close.
    void play_rows(const std::string& rows);
    // One stored game of each kind the game list tells apart.
    void sample_games();

    Display display;
    core::FakeClock clock;
    files::NullLog log;
    files::TempFolder folder;
    storage::Storage storage;
    engine::RecordingSystem system;
    GameState state;
    engine::Runtime rt;
    net::FakeCloudClient cloud;
    rewards::SponsorVideo video;
    rewards::Bank bank;
};

// A screen or dialog the atlas can show: `open` brings a fresh device there and lets every
// animation settle.
struct Scene {
    std::string name;  // file-name friendly: "menu", "game_6", "game_info_won_8"
    std::function<void(Device&)> open;
};

// Every scene: each screen, each dialog, the game screen's states for every code length.
std::vector<Scene> scenes();

}  // namespace tavrik::app::atlas
