// flow_gallery: renders the game list with one row of every kind, both pagers of the
// new-game flow and a solved daily board to PNGs, for looking at them and for the
// screenshots in docs/.
//   flow_gallery OUT_DIR
#include <cstdio>
#include <string>

#include "core/clock.h"
#include "engine/runtime.h"
#include "platform/files/debug_log.h"
#include "platform/files/temp_folder.h"
#include "platform/sdl/fonts.h"
#include "platform/sdl/gallery_kit.h"
#include "screens/daily_screen.h"
#include "screens/screens.h"
#include "state/game_state.h"
#include "storage/storage.h"

using namespace tavrik;

namespace {

// A fixed time in milliseconds, handed to the fake clock, so the countdowns in the pictures come
// out the same on every run.
constexpr std::int64_t k_now = 1'718'445'600'000;
constexpr std::int64_t k_hour = 3'600'000;

struct Gallery {
    // Both file names use the id "me", which add() also stamps on the stored games as their first
    // player. No audio and no cloud client are set up here.
    explicit Gallery(platform::Fonts& fonts, const std::string& folder)
        : storage(files::DataFolder(folder), log),
          rt(engine::fit_view(1080, 1920), engine::Services{nullptr, &fonts, &system}) {
        state.clock = &clock;
        state.storage = &storage;
        state.games.gameSaveFile = storage::game_file_name("me");
        state.profile.userFile = storage::user_file_name("me");
        (void)storage.profiles.load_user_profile(state.profile, 0, state.config, clock);
        // Set after the profile is loaded, so that loading cannot replace the amount the header
        // shows.
        state.profile.coin = 4200;
        rt.set_state(&state);
        screens::add_screens(rt);
    }
    // Takes the game by value so that p1 can be filled in on the copy. A failed save is ignored
    // and would show as a missing row in the picture.
    void add(storage::SavedGame g, storage::OpponentInfo o = {}) {
        g.p1 = "me";
        (void)storage.games.save_game(state.games, g, o);
    }
    // One stored game of each kind the list tells apart.
    void sample_games() {
        storage::SavedGame playing{.id = "me1", .type = 0, .color = 5};
        playing.status1 = 1;
        playing.status2 = 2;
        playing.gameOn = 1;
        add(playing);
        // With the clock standing at k_now this leaves 23 and a half hours, which countdown()
        // turns into 1410 minutes.
        add({.id = "me2", .type = 1, .color = 6, .gameExpiry = k_now + 23 * k_hour + k_hour / 2});
        storage::SavedGame xchange{
            .id = "me3", .type = 2, .color = 4, .gameExpiry = k_now + 5 * k_hour};
        xchange.p2 = "rosa";
        xchange.gameOn = 1;
        xchange.status1 = 1;
        add(xchange, {"7", "Rosa", 1200});
        // The expiry is one minute in the past, so this row shows 00:00 and its countdown does not
        // run.
        add({.id = "me4", .type = 1, .color = 8, .gameExpiry = k_now - 60'000});
        storage::SavedGame won{.id = "me5", .type = 0, .color = 7};
        won.status1 = 2;
        won.status2 = 2;
        won.gameOn = 1;
        add(won);
        storage::SavedGame ended{
            .id = "me6", .type = 1, .color = 5, .gameExpiry = k_now + 40 * k_hour};
        ended.p2 = "max";
        ended.gameOn = 1;
        ended.status1 = 2;
        ended.status2 = 2;
        // The name is longer than the 12 characters a row has room for, so the picture also shows
        // how a row shortens it.
        add(ended, {"", "Maximilian Longname", 900});
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) rt.step_frame();
    }
    // Press, moves and release each get a frame of their own, as a real finger's would. From 600
    // to 200 in 30 steps, the finger moves about 13 units a frame.
    void drag(float x1, float y, float x2, int steps) {
        rt.press(x1, y);
        rt.step_frame();
        for (int i = 1; i <= steps; ++i) {
            rt.move(x1 + (x2 - x1) * static_cast<float>(i) / static_cast<float>(steps), y);
            rt.step_frame();
        }
        rt.release(x2, y);
        rt.step_frame();
    }

    // Declaration order is construction order: storage needs the log, and rt needs the system. The
    // state comes before rt, so it is destroyed after the runtime that points to it.
    core::FakeClock clock{k_now};
    files::NullLog log;
    engine::RecordingSystem system;
    storage::Storage storage;
    GameState state;
    engine::Runtime rt;
};

}  // namespace

int main(int argc, char** argv) {
    const std::string out = argc > 1 ? argv[1] : ".";
    platform::GalleryKit kit("flow_gallery");
    if (!kit.ok()) return 1;
    files::TempFolder folder;
    // The folder is declared first, so it outlives the storage that works in it.
    Gallery g(kit.fonts(), folder.path());
    if (!kit.open_canvas(g.rt.metrics())) return 1;
    bool ok = true;

    g.sample_games();
    g.rt.goto_screen("game_list");
    // The sixth row starts its slide after 20 + 3 * 5 = 35 frames and takes 20 more, so 90 frames
    // leave the list at rest.
    g.frames(90);
    // Collecting the results with &= lets the later pictures be taken after one fails; the exit
    // code still reports the failure.
    ok &= kit.shoot(g.rt, out + "/flow_game_list.png");

    g.rt.goto_screen("select_game");
    g.frames(20);
    // Halfway through a drag from the first card toward the second.
    const float band = static_cast<float>(g.rt.metrics().centerY) + 40 * 0.96f;
    g.rt.press(520, band);
    g.rt.step_frame();
    for (int i = 1; i <= 20; ++i) {
        g.rt.move(520 - 10.0f * static_cast<float>(i), band);
        g.rt.step_frame();
    }
    ok &= kit.shoot(g.rt, out + "/flow_select_game.png");
    // The picture above was taken with the finger still down at 320. Lifting it there and waiting
    // lets the pager settle before the next screen.
    g.rt.release(320, band);
    g.frames(110);

    g.state.session.gameType = 1;
    g.rt.goto_screen("select_challenge");
    g.frames(40);
    g.drag(600, band, 200, 30);
    g.frames(110);
    ok &= kit.shoot(g.rt, out + "/flow_select_challenge.png");

    // The daily board of a player who broke the day's code in six, with the day's best ten.
    g.rt.goto_screen(screens::k_daily);
    g.frames(30);
    using Row = screens::DailyBoardView::Row;
    // The answers fit the code 2, 6, 3, 5, 1: pegs in place, right colours out of place, then the
    // number of the try. For 2, 0, 6, 6, 1 the 2 and the last 1 are in place and one 6 is
    // misplaced, giving 2 and 1; the second 6 counts for nothing.
    const std::vector<Row> rows = {
        {{0, 1, 2, 3, 4}, online::DailyAnswer{0, 3, 1, false}},
        {{0, 5, 5, 2, 6}, online::DailyAnswer{0, 3, 2, false}},
        {{2, 0, 6, 6, 1}, online::DailyAnswer{2, 1, 3, false}},
        {{2, 3, 1, 6, 5}, online::DailyAnswer{1, 4, 4, false}},
        {{2, 6, 1, 5, 3}, online::DailyAnswer{3, 2, 5, false}},
        {{2, 6, 3, 5, 1}, online::DailyAnswer{5, 0, 6, true}},
    };
    online::DailyBoard board;
    const char* names[] = {"Rosa", "Kenji", "Amara", "Lucas", "Mia",
                           "Omar", "Ines",  "Tomas", "Yara",  "me"};
    // The third value climbs by one every three players, from 3 to 6, so the tenth entry, the
    // player's own, has 6 and agrees with the six rows above.
    for (int i = 0; i < 10; ++i)
        board.best.push_back({"u" + std::to_string(i), names[i], 3 + i / 3, 95 + 37 * i});
    board.best[9].uid = "me";
    board.rank = 10;
    board.players = 31;
    // The view is looked up on the live screen and used without a null check, so the daily screen
    // must have been opened first.
    g.rt.find_first<screens::DailyBoardView>()->show(rows, board, true);
    g.frames(2);
    ok &= kit.shoot(g.rt, out + "/daily.png");
    return ok ? 0 : 1;
}
