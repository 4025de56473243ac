// duel_gallery: renders a two-player game in progress (the player's board and the
// opponent's) and the game info dialog after a win and after a loss to PNGs, for looking at
// them and for the screenshots in docs/, and the replay of the won game. The opponent's side
// arrives through a fake cloud, the way a watch delivers it.
//   duel_gallery OUT_DIR
#include <cstdio>
#include <string>

#include "core/clock.h"
#include "core/game_types.h"
#include "engine/runtime.h"
#include "game/game_end.h"
#include "game/game_screen.h"
#include "game/opponent_board.h"
#include "game/replay.h"
#include "net/fake_cloud_client.h"
#include "platform/files/debug_log.h"
#include "platform/files/temp_folder.h"
#include "platform/sdl/fonts.h"
#include "platform/sdl/gallery_kit.h"
#include "state/game_state.h"
#include "storage/storage.h"

using namespace tavrik;

namespace {

constexpr std::int64_t k_now = 1'718'445'600'000;
constexpr const char* k_code = "0,1,2,3,4";

std::string rows(const char* guess, int n, const char* last = nullptr) {
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? ":" : "") + std::string(guess);
    if (last) out += (n ? ":" : "") + std::string(last);
    return out;
}

struct Gallery {
    Gallery(platform::Fonts& fonts, const std::string& folder)
        : storage(files::DataFolder(folder), log),
          rt(engine::fit_view(1080, 1920), engine::Services{nullptr, &fonts, &system}),
          cloud(rt) {
        state.clock = &clock;
        state.storage = &storage;
        state.cloud = &cloud;
        state.settings.uid = "me";
        state.games.gameSaveFile = storage::game_file_name("me");
        state.profile.userFile = storage::user_file_name("me");
        (void)storage.profiles.load_user_profile(state.profile, 0, state.config, clock);
        state.profile.nickname = "Nadia";
        rt.set_state(&state);
        game::add_game_screen(rt, game::two_player_hooks(game::end_of_game_hooks()));
    }
    // A Common game of 5 pegs with the player's side as given, opened as the list opens it;
    // then the opponent's node arrives.
    void open(const std::string& id, const std::string& progress1, int status1,
              const std::string& progress2, int status2) {
        storage::SavedGame g;
        g.id = id;
        g.type = core::k_type_common;
        g.color = 5;
        g.gameExpiry = k_now + 20 * 3'600'000;
        g.p1 = "me";
        g.puzzle1 = k_code;
        g.progress1 = progress1;
        g.time1 = 312;
        g.status1 = status1;
        g.p2 = "rosa";
        g.puzzle2 = k_code;
        g.gameOn = 1;
        (void)storage.games.save_game(state.games, g, {"7", "Rosa", 1180});
        (void)core::load_game(state.session, state.games.data, id, 0, clock);
        rt.goto_screen("game");
        frames(5);
        cloud.set_node("games/1_5/" + id + "/p2",
                       R"({"uid":"rosa","puzzle":")" + std::string(k_code) + R"(","progress":")" +
                           progress2 + R"(","time":407,"status":)" + std::to_string(status2) + "}");
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            rt.step_frame();
            cloud.pump();
        }
    }
    void close_dialogs() {
        for (auto* d : rt.find_all<ui::PopupDialog>()) d->close();
        frames(60);
    }

    core::FakeClock clock{k_now};
    files::NullLog log;
    engine::RecordingSystem system;
    storage::Storage storage;
    GameState state;
    engine::Runtime rt;
    net::FakeCloudClient cloud;
};

}  // namespace

int main(int argc, char** argv) {
    const std::string out = argc > 1 ? argv[1] : ".";
    platform::GalleryKit kit("duel_gallery");
    if (!kit.ok()) return 1;
    files::TempFolder folder;
    Gallery g(kit.fonts(), folder.path());
    if (!kit.open_canvas(g.rt.metrics())) return 1;
    bool ok = true;

    // In progress: three rows each; the info dialog of a game with stored guesses is closed.
    g.open("me100", "5,5,6,6,0:0,1,5,5,5:0,1,2,6,6", core::k_state_playing,
           "6,6,5,5,5:0,0,1,1,2:4,3,2,1,0", core::k_state_playing);
    g.frames(60);
    g.close_dialogs();
    g.frames(40);
    ok &= kit.shoot(g.rt, out + "/duel_own_board.png");
    g.rt.show_view(1);
    g.frames(30);
    ok &= kit.shoot(g.rt, out + "/duel_opponent_board.png");

    // Won: the player broke the code in 4; the opponent used every attempt.
    g.open("me200", "5,5,6,6,0:0,1,5,5,5:0,1,2,6,6:0,1,2,3,4", core::k_state_broken,
           rows("6,6,5,5,5", 14), core::k_state_out_of_attempts);
    g.frames(140);
    ok &= kit.shoot(g.rt, out + "/duel_info_won.png");
    // Its replay, stepped six rows (past the player's winning fourth) and paused.
    if (auto* button = g.rt.find(game::names::replay_button)) {
        g.rt.press(button->x, button->y);
        g.frames(1);
        g.rt.release(button->x, button->y);
        g.frames(80);
        if (auto* replay = g.rt.find_first<game::ReplayDialog>()) {
            while (replay->pace().shown < 6) replay->step_row();
            g.frames(5);
            ok &= kit.shoot(g.rt, out + "/replay.png");
            replay->close();
            g.frames(60);
        }
    }

    // Lost: the player used every attempt; the opponent broke the code in 6.
    g.open("me300", rows("5,5,6,6,0", 14), core::k_state_out_of_attempts,
           rows("6,6,5,5,5", 5, "0,1,2,3,4"), core::k_state_broken);
    g.frames(140);
    ok &= kit.shoot(g.rt, out + "/duel_info_lost.png");
    return ok ? 0 : 1;
}
