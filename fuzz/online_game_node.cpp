// Fuzz target: a game node another device wrote (games/{category}/{gameId}), or the
// opponent's player node in it, as the game reads them: the first part of the input is the
// category, the second the node's JSON. A player node that reads fills a session's opponent
// side and is judged. A game node is read, then stored into the listed game "g1" both ways the game
// stores game nodes (a watch of the game list, and the single read after a match push), and the
// game is loaded and judged. Nothing may crash, and a stored game whose sides changed must hold
// sides that read as valid player nodes: nothing an opponent writes may reach the game list
// unchecked.
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "core/codes.h"
#include "core/game_types.h"
#include "core/scoring.h"
#include "core/session.h"
#include "fuzz/fuzz_parts.h"
#include "fuzz/online_device.h"
#include "net/kinds.h"
#include "online/game_sync.h"
#include "online/matchmaking.h"

using namespace tavrik;

namespace {

// The side of a stored record as a player node, to be read as one.
std::string side_node(const core::FieldValue& puzzle, const core::FieldValue& progress,
                      const core::FieldValue& time, const core::FieldValue& status) {
    nlohmann::json node = {{"puzzle", puzzle.to_text()},
                           {"progress", progress.to_text()},
                           {"time", time.to_text()},
                           {"status", status.to_text()}};
    return node.dump();
}

// A changed record of "g1" (a "2_4" game) must hold two valid sides.
void check_stored(const fuzz::FuzzDevice& device, const core::GameRecord& before, const char* how) {
    const core::GameRecord* g = core::find_game(device.gs.games.data, "g1");
    if (!g) fuzz::FuzzDevice::fail("the listed game went away");
    if (g->puzzle1 == before.puzzle1 && g->progress1 == before.progress1 &&
        g->status1 == before.status1 && g->puzzle2 == before.puzzle2 &&
        g->progress2 == before.progress2 && g->status2 == before.status2)
        return;
    for (const std::string& side : {side_node(g->puzzle1, g->progress1, g->time1, g->status1),
                                    side_node(g->puzzle2, g->progress2, g->time2, g->status2)}) {
        const auto read = online::read_player_node(side, 4);
        if (!read.ok()) {
            std::fprintf(stderr, "%s stored a side that does not read: %s (%s)\n", how,
                         side.c_str(), read.error().message.c_str());
            std::abort();
        }
    }
}

void load_and_judge(fuzz::FuzzDevice& device) {
    core::Session session;
    const core::LoadGameResult loaded =
        core::load_game(session, device.gs.games.data, "g1", core::k_side_both, device.clock);
    if (loaded.code != core::k_load_loaded) return;
    (void)core::is_game_clickable(session, device.clock);
    (void)core::check_winner(session, device.clock);
}

// The opponent's own node as the game screen's watch takes it: a node that reads must fill
// the session's opponent side (its code and guesses parse) and be judged.
void take_opponent_node(const std::string& node, const std::string& category,
                        const core::Clock& clock) {
    const auto c = core::parse_category(category);
    if (!c) return;
    const auto side = online::read_player_node(node, c->colorNum);
    if (!side) return;
    core::Session s;
    s.gameType = c->gameType;
    s.colorNum = c->colorNum;
    s.totalColor = core::get_total_color(c->colorNum);
    s.maxGuess = core::get_max_guess(c->colorNum);
    const auto code = core::parse_code(side->puzzle, s.colorNum, s.totalColor);
    const auto guesses = core::parse_progress(side->progress, s.colorNum, s.totalColor, s.maxGuess);
    if (!code || !guesses || guesses->size() > s.opponent.guesses.size())
        fuzz::FuzzDevice::fail("a player node that reads has a code or guesses that do not");
    s.opponent.code = side->puzzle;
    s.opponent.progress = side->progress;
    s.opponent.time = side->time;
    s.opponent.state = core::side_state(side->status);
    s.opponent.code_pegs = *code;
    for (std::size_t i = 0; i < guesses->size(); ++i) s.opponent.guesses[i] = (*guesses)[i];
    s.opponent.rows = static_cast<int>(guesses->size());
    (void)core::check_winner(s, clock);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = fuzz::split_parts(data, size, 2);
    if (parts.size() < 2) return 0;
    const std::string category(parts[0]);
    const std::string node(parts[1]);
    (void)online::read_game_node(node, category);
    take_opponent_node(node, category, core::FakeClock(1'700'000'000'000));

    {
        fuzz::FuzzDevice device;
        const core::GameRecord before = *core::find_game(device.gs.games.data, "g1");
        engine::AsyncResult watched;
        watched.kind = net::k_db_watch;
        watched.path = "games/" + category + "/g1";
        watched.ok = node != "null";
        watched.data = node;
        (void)online::apply_listed_game(device.gs, watched);
        if (category == "2_4") check_stored(device, before, "the game list's watch");
        load_and_judge(device);
    }
    {
        fuzz::FuzzDevice device;
        const core::GameRecord before = *core::find_game(device.gs.games.data, "g1");
        (void)online::store_game_node(device.gs, "g1", node, "me");
        check_stored(device, before, "the read after a match push");
        load_and_judge(device);
    }
    return 0;
}
