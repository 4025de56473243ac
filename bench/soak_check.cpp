// Soak driver's checks of the tree after a restart and at the end of the run.
#include "bench/soak_check.h"

#include <set>

#include "core/codes.h"
#include "core/game_types.h"
#include "core/scoring.h"

namespace tavrik::bench {

namespace {

// Gives find_game something with static lifetime to return by reference when a game is absent; a
// reference to a temporary would dangle.
const Json k_null;

// The game node in games/ or else in ended_games/; null when in neither.
const Json& find_game(const TreeView& tree, const std::string& category, const std::string& id) {
    // Each level is tested before it is indexed, because operator[] on a const Json with a missing
    // key is undefined behaviour. games/ comes first, so a game present in both places is judged
    // by its games/ copy.
    if (tree.games.is_object() && tree.games.contains(category) &&
        tree.games[category].is_object() && tree.games[category].contains(id))
        return tree.games[category][id];
    if (tree.ended.is_object() && tree.ended.contains(id)) return tree.ended[id];
    return k_null;
}

std::string text(const Json& j, const char* key) {
    if (!j.is_object() || !j.contains(key) || !j[key].is_string()) return {};
    return j[key].get<std::string>();
}

// Accepts a number or its text. Text goes through atoll, which stops at the first non-digit, so
// "2_abc" reads as 2; a missing key or a value of another type reads as 0.
std::int64_t number(const Json& j, const char* key) {
    if (!j.is_object() || !j.contains(key)) return 0;
    const Json& v = j[key];
    if (v.is_number()) return v.get<std::int64_t>();
    if (v.is_string()) return std::atoll(v.get<std::string>().c_str());
    return 0;
}

core::SideOutcome outcome(const Json& side) {
    return {static_cast<int>(number(side, "status")), core::count_guesses(text(side, "progress")),
            number(side, "time")};
}

// Only the first five examples are kept, while the callers' counters go on counting.
void note(std::vector<std::string>& examples, const std::string& what) {
    if (examples.size() < 5) examples.push_back(what);
}

}  // namespace

SurvivalReport check_survival(const std::map<std::string, Json>& acked,
                              const std::map<std::string, std::string>& categories,
                              const TreeView& tree) {
    SurvivalReport r;
    for (const auto& [side_key, side] : acked) {
        // Splits at the last slash: "g7/p1" gives the id "g7" and the key "p1".
        const auto slash = side_key.rfind('/');
        const std::string id = side_key.substr(0, slash), key = side_key.substr(slash + 1);
        const auto cat = categories.find(id);
        const Json& game = cat == categories.end() ? k_null : find_game(tree, cat->second, id);
        // A missing game or side becomes null here, and text() turns that into empty strings, so
        // the comparison below needs no case of its own for it.
        const Json stored = game.is_object() && game.contains(key) ? game[key] : Json();
        const std::string want = text(side, "progress"), have = text(stored, "progress");
        ++r.sides;
        // With "1234" acknowledged, a stored "12345678" is kept and a stored "12" is lost. Extra
        // rows are fine because a later write can be stored without its answer reaching the
        // player. An empty acknowledged progress matches anything, which leaves the uid to decide.
        if (have.compare(0, want.size(), want) == 0 && text(stored, "uid") == text(side, "uid")) {
            ++r.kept;
        } else {
            ++r.lost;
            note(r.examples, side_key + ": acknowledged \"" + want + "\", stored \"" + have + "\"");
        }
    }
    return r;
}

FinalReport check_final(const SoakWorld& world, const TreeView& tree, std::int64_t now_ms) {
    FinalReport r;
    r.guesses = check_survival(world.acked_sides, world.games, tree);
    std::set<std::string> known;
    for (const auto& [id, category] : world.games) {
        known.insert(id);
        ++r.games;
        const bool in_games = tree.games.is_object() && tree.games.contains(category) &&
                              tree.games[category].contains(id);
        const bool in_ended = tree.ended.is_object() && tree.ended.contains(id);
        if (in_games && in_ended) {
            ++r.in_both;
            note(r.examples, id + ": in games/ and in ended_games/");
        }
        if (!in_games && !in_ended) {
            ++r.lost;
            note(r.examples, id + ": in neither games/ nor ended_games/");
            continue;
        }
        if (in_ended && !in_games) ++r.ended;
        const Json& game = find_game(tree, category, id);
        const Json p1 = game.value("p1", Json()), p2 = game.value("p2", Json());
        if (text(p1, "uid").empty() || text(p2, "uid").empty()) {
            ++r.half_made;
            note(r.examples, id + ": a side is missing");
            continue;
        }
        const core::SideOutcome host = outcome(p1), client = outcome(p2);
        const std::int64_t expiry = number(game, "expiry");
        // The clock stands still at now_ms, so every game's expiry is held against the same
        // instant.
        core::FakeClock clock(now_ms);
        const int rule = core::check_winner(host, client, expiry, clock);
        if (rule == core::k_winner_undecided) {
            ++r.unfinished;
            note(r.examples, id + ": still being played");
            continue;
        }
        // Undecided games have already left the loop, so an unfinished side here means that the
        // expiry decided.
        if (core::is_finished(host.state) && core::is_finished(client.state))
            ++r.decided;
        else
            ++r.expired;
        auto texts = world.winner_texts.find(id);
        if (texts != world.winner_texts.end()) {
            for (const std::string& t : texts->second) {
                // SoakPlayer::judge writes the result digit, an underscore and the uid, so "2_abc"
                // gives 2. Texts are counted one by one, and a game can add more than one.
                if (t.empty() || t[0] - '0' != rule) {
                    ++r.wrong_winner;
                    note(r.examples, id + ": winner text " + t + ", rule " + std::to_string(rule));
                }
            }
        }
        // Left out when the game is in both places, since `game` is then the games/ node and not
        // the ended one.
        if (in_ended && !in_games && number(game, "winner") != rule) {
            ++r.wrong_winner;
            note(r.examples, id + ": ended winner " + std::to_string(number(game, "winner")) +
                                 ", rule " + std::to_string(rule));
        }
    }
    for (const auto& [who, times] : world.settled) {
        if (times > 1) {
            ++r.double_settled;
            note(r.examples, who + ": settled " + std::to_string(times) + " times");
        }
    }
    auto stranger = [&](const std::string& id, const Json& game) {
        if (known.count(id)) return;
        // A stranger alone does not make clean() false; one with a side missing does, through
        // half_made.
        ++r.strangers;
        if (text(game.value("p1", Json()), "uid").empty() ||
            text(game.value("p2", Json()), "uid").empty()) {
            ++r.half_made;
            note(r.examples, id + ": a game no player knew, a side missing");
        }
    };
    if (tree.games.is_object())
        for (const auto& [category, games] : tree.games.items())
            if (games.is_object())
                for (const auto& [id, game] : games.items()) stranger(id, game);
    if (tree.ended.is_object())
        for (const auto& [id, game] : tree.ended.items()) stranger(id, game);
    return r;
}

}  // namespace tavrik::bench
