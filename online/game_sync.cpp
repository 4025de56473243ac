// Reading player and game nodes from the cloud, and storing them in the game list.
#include "online/game_sync.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/codes.h"
#include "core/game_types.h"
#include "core/number.h"
#include "core/scoring.h"
#include "net/kinds.h"
#include "online/cloud_db.h"

namespace tavrik::online {

namespace {

using nlohmann::json;

Error bad(std::string message) {
    return make_error(ErrorKind::invalid, std::move(message));
}

// A whole number stored as a JSON number or as its decimal text.
Result<std::int64_t> read_whole(const json& node, const char* key) {
    // A missing key, a wrong type and text that is no number are all errors here. A caller that
    // can do without the value adds value_or, as the trophy, expiry and rematch reads do.
    const auto it = node.find(key);
    if (it == node.end()) return bad(std::string("no \"") + key + "\"");
    if (it->is_number_integer()) return it->get<std::int64_t>();
    if (it->is_number_float()) {
        const double v = it->get<double>();
        // NaN is the one value unequal to itself, and it has no whole part to take, so it is
        // refused before the truncation.
        if (v != v) return bad(std::string("\"") + key + "\" is not a number");
        return core::truncate_number(v);
    }
    if (it->is_string()) {
        Result<std::int64_t> n = core::parse_number(it->get<std::string>());
        if (!n) return bad(std::string("\"") + key + "\" is not a number");
        return n;
    }
    return bad(std::string("\"") + key + "\" has the wrong type");
}

Result<std::string> read_text(const json& node, const char* key) {
    const auto it = node.find(key);
    if (it == node.end()) return bad(std::string("no \"") + key + "\"");
    if (!it->is_string()) return bad(std::string("\"") + key + "\" is not a text");
    return it->get<std::string>();
}

// A missing key and a value of another type both give an empty text, so the caller cannot tell
// them apart. Use read_text where the field is required.
std::string optional_text(const json& node, const char* key) {
    const auto it = node.find(key);
    return it != node.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The state a progress string leads to, for comparing with the state the node claims.
Status check_state(int status, const std::vector<core::Pegs>& guesses, const core::Pegs& code,
                   int colorNum, int maxGuess) {
    if (!core::is_valid_state(status)) return bad("status " + std::to_string(status));
    const auto n = static_cast<int>(guesses.size());
    // Replays the guesses in order and stops at the first one with every peg black. With code
    // 0,1,2,3, the progress "5,5,5,5:0,1,2,3" breaks it at the last index and needs the broken
    // state, while "0,1,2,3:1,1,1,1" breaks it at index 0 of 2 and is refused.
    for (int i = 0; i < n; ++i) {
        const core::Score score =
            core::score_code(code, guesses[static_cast<std::size_t>(i)], colorNum);
        if (score.black != colorNum) continue;
        if (i != n - 1) return bad("guesses after the code was broken");
        if (status != core::k_state_broken)
            return bad("the code is broken but the status is " + std::to_string(status));
        return Ok{};
    }
    // From here on no guess broke the code, so a claimed win has nothing to show for it.
    if (status == core::k_state_broken) return bad("status 2 but no guess broke the code");
    if (status == core::k_state_out_of_attempts && n != maxGuess)
        return bad("status 6 after " + std::to_string(n) + " of " + std::to_string(maxGuess) +
                   " attempts");
    // The counterpart of the check above: once all attempts are used without a break, the game
    // cannot still be new or in play. Valid states not named in these checks pass whatever the
    // number of guesses.
    if ((status == core::k_state_new || status == core::k_state_playing) && n >= maxGuess)
        return bad("still playing after every attempt");
    return Ok{};
}

Result<PlayerNode> read_player_object(const json& node, int colorNum) {
    if (!node.is_object()) return bad("the node is not an object");
    // Must come before the two lookups below, which derive the number of colours and the attempt
    // limit from this length.
    if (!core::is_valid_length(colorNum)) return bad("the game's length is not 4..8");
    const int colours = core::get_total_color(colorNum);
    const int maxGuess = core::get_max_guess(colorNum);
    PlayerNode out;
    Result<std::string> puzzle = read_text(node, "puzzle");
    if (!puzzle) return puzzle.error();
    Result<std::string> progress = read_text(node, "progress");
    if (!progress) return progress.error();
    Result<std::int64_t> time = read_whole(node, "time");
    if (!time) return time.error();
    Result<std::int64_t> status = read_whole(node, "status");
    if (!status) return status.error();

    // The texts are parsed only to check them and to score the guesses. The node keeps the
    // original strings, which is why they are moved out only after every check has passed.
    Result<core::Pegs> code = core::parse_code(*puzzle, colorNum, colours);
    if (!code) return bad("puzzle: " + code.error().message);
    Result<std::vector<core::Pegs>> guesses =
        core::parse_progress(*progress, colorNum, colours, maxGuess);
    if (!guesses) return bad("progress: " + guesses.error().message);
    if (*time < 0 || *time > k_max_play_seconds) return bad("time " + std::to_string(*time));
    // The range is checked on the 64-bit value before it is narrowed to int. Otherwise 4294967298
    // could narrow to 2 and pass as a broken code.
    if (*status < 0 || *status > 7) return bad("status " + std::to_string(*status));
    const int state = static_cast<int>(*status);
    if (Status s = check_state(state, *guesses, *code, colorNum, maxGuess); !s) return s.error();

    // Filled only after the required fields have passed, so an error never carries a half-read
    // side. The fields read leniently here cannot refuse the node.
    out.uid = optional_text(node, "uid");
    out.puzzle = std::move(*puzzle);
    out.progress = std::move(*progress);
    out.time = *time;
    out.status = state;
    out.name = optional_text(node, "name");
    out.photo = optional_text(node, "photo");
    out.trophy = read_whole(node, "trophy").value_or(0);
    return out;
}

// The last argument turns exceptions off: malformed text comes back as a discarded value, so each
// caller has to test is_discarded before using it.
json parse(std::string_view text) {
    return json::parse(text.begin(), text.end(), nullptr, false);
}

}  // namespace

Result<PlayerNode> read_player_node(std::string_view text, int colorNum) {
    const json node = parse(text);
    if (node.is_discarded()) return make_error(ErrorKind::parse, "the node is not JSON");
    return read_player_object(node, colorNum);
}

Result<GameNode> read_game_node(std::string_view text, std::string_view category) {
    // The category is parsed first because its colorNum sets the code length both sides are
    // checked against; "1_4" means type 1 with 4 pegs.
    Result<core::Category> cat = core::parse_category(category);
    if (!cat) return cat.error();
    const json node = parse(text);
    if (node.is_discarded() || !node.is_object()) return bad("the game node is not an object");
    GameNode out;
    // A missing or unreadable expiry becomes -1 and does not fail the node.
    out.expiry = read_whole(node, "expiry").value_or(-1);
    out.rematch = core::clamp_to_int(read_whole(node, "rematch").value_or(0));
    for (const char* key : {"p1", "p2"}) {
        // The second character of the key picks the side, so "p1" fills out.p1 and "p2" fills
        // out.p2.
        PlayerNode& side = key[1] == '1' ? out.p1 : out.p2;
        const auto it = node.find(key);
        if (it == node.end()) {
            out.problems.push_back(std::string(key) + ": missing");
            continue;
        }
        Result<PlayerNode> read = read_player_object(*it, cat->colorNum);
        if (read) {
            side = std::move(*read);
        } else {
            // The uid still says whose side it is; nothing it claims about play is used.
            if (it->is_object()) side.uid = optional_text(*it, "uid");
            out.problems.push_back(std::string(key) + ": " + read.error().message);
        }
    }
    // This succeeds even when one or both sides were refused. Callers that need both sides must
    // look at problems themselves.
    return out;
}

// For "games/1_4/me17" the rest is "1_4/me17", the slash is at 3, and the result is category "1_4"
// with id "me17". "games//me17", "games/1_4/" and the deeper "games/1_4/me17/p1" all give an empty
// address, which node_of then turns away.
GameAddress split_game_path(std::string_view path) {
    GameAddress out;
    constexpr std::string_view root = "games/";
    if (path.substr(0, root.size()) != root) return out;
    const std::string_view rest = path.substr(root.size());
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos || slash == 0) return out;
    const std::string_view id = rest.substr(slash + 1);
    if (id.empty() || id.find('/') != std::string_view::npos) return out;
    out.category = std::string(rest.substr(0, slash));
    out.gameId = std::string(id);
    return out;
}

namespace {

bool is_game_node_result(const engine::AsyncResult& r) {
    return (r.kind == net::k_db_read || r.kind == net::k_db_watch) &&
           r.path.find("profile") == std::string::npos;
}

// The node of a result for a game path, or nothing (logged when it does not read).
std::optional<GameNode> node_of(const engine::AsyncResult& r, const GameAddress& where) {
    // A failed result or an address that did not split ends quietly; only a node that arrived and
    // could not be read is logged. A node with a refused side is still returned after its problems
    // are logged.
    if (where.gameId.empty() || !r.ok) return std::nullopt;
    Result<GameNode> node = read_game_node(r.data, where.category);
    if (!node) {
        std::fprintf(stderr, "CLOUD: the game node %s was ignored: %s\n", r.path.c_str(),
                     node.error().message.c_str());
        return std::nullopt;
    }
    for (const std::string& p : node->problems)
        std::fprintf(stderr, "CLOUD: %s: %s; that side counts as having no valid guesses\n",
                     r.path.c_str(), p.c_str());
    return std::move(node.value());
}

// The local player's side and the opponent's: "p1" is the local side when its uid is ours.
std::pair<const PlayerNode&, const PlayerNode&> sides_of(const GameNode& node,
                                                         const std::string& uid) {
    // When neither uid matches, p2 counts as the local side, so a side without a uid can come back
    // as our own. The pair refers into the node, which must outlive it.
    if (node.p1.uid == uid) return {node.p1, node.p2};
    return {node.p2, node.p1};
}

// Both sides into a stored game's fields, the local player's first; the cloud list's record
// and the stored game name them alike.
template <class Stored>
void copy_sides(Stored& game, const PlayerNode& own, const PlayerNode& other) {
    // The numbered fields follow the viewer, not the cloud node: a player stored there as p2 still
    // lands in p1, puzzle1 and the rest.
    game.p1 = own.uid;
    game.puzzle1 = own.puzzle;
    game.progress1 = own.progress;
    game.time1 = own.time;
    game.status1 = own.status;
    game.p2 = other.uid;
    game.puzzle2 = other.puzzle;
    game.progress2 = other.progress;
    game.time2 = other.time;
    game.status2 = other.status;
}

// The stored side (1 the player's, 2 the opponent's) instead of the cloud's when the stored
// one is further on: more rows, or as many and `ties_to_cloud` false.
PlayerNode keep_if_further(const core::GameRecord& record, int side, const PlayerNode& cloud,
                           bool ties_to_cloud) {
    const std::string progress = (side == 1 ? record.progress1 : record.progress2).to_text();
    const int stored_rows = core::count_guesses(progress);
    const int cloud_rows = core::count_guesses(cloud.progress);
    if (stored_rows < cloud_rows || (ties_to_cloud && stored_rows == cloud_rows)) return cloud;
    PlayerNode kept = cloud;
    // A code is set once; a waiting record may not have learnt it yet.
    const std::string puzzle = (side == 1 ? record.puzzle1 : record.puzzle2).to_text();
    if (!puzzle.empty()) kept.puzzle = puzzle;
    kept.progress = progress;
    kept.time = (side == 1 ? record.time1 : record.time2).as_int();
    kept.status = static_cast<int>((side == 1 ? record.status1 : record.status2).as_int());
    return kept;
}

}  // namespace

bool apply_listed_game(GameState& gs, const engine::AsyncResult& r) {
    if (!is_game_node_result(r)) return false;
    return store_listed_node(gs, split_game_path(r.path), r, gs.settings.uid);
}

bool store_listed_node(GameState& gs, const GameAddress& where, const engine::AsyncResult& r,
                       const std::string& uid) {
    const core::GameRecord* record =
        gs.storage ? core::find_game(gs.games.data, where.gameId) : nullptr;
    if (!record) return false;
    std::optional<GameNode> node = node_of(r, where);
    // A side that does not read would replace good stored guesses with none: the record
    // keeps what it had until a node that reads arrives.
    if (!node || !node->problems.empty()) return false;
    const auto [cloud_own, cloud_other] = sides_of(*node, uid);
    // No side goes back: the cloud's copy can lag behind what this device played (a write
    // still on its way) or saw (a newer watch change than this read). The own side is this
    // device's to write, so it is taken only when the cloud's is further on; the opponent's
    // is taken unless the stored one has more rows.
    const PlayerNode own = keep_if_further(*record, 1, cloud_own, false);
    const PlayerNode other = keep_if_further(*record, 2, cloud_other, true);
    storage::CloudGame game;
    game.id = where.gameId;
    game.gameExpiry = core::FieldValue::from_number(static_cast<double>(node->expiry));
    copy_sides(game, own, other);
    game.gameOn = 1;
    game.oppName = other.name;
    game.oppPhoto = other.photo;
    game.oppTrophy = other.trophy;
    return gs.storage->games.update_game(gs.games, game).ok();
}

void SwitchedGamesReader::read(GameState& gs, const std::vector<storage::GameRef>& refs) {
    for (const storage::GameRef& ref : refs) {
        const net::RequestId id = get_game_details_for_single(gs, ref.category, ref.id);
        // A 0 id is not kept, so it cannot leave waiting() true for an answer that would never
        // match.
        if (id != 0) m_requests.push_back(id);
    }
}

bool SwitchedGamesReader::take(GameState& gs, const engine::AsyncResult& r) {
    if (r.kind != net::k_db_read || !is_game_node_result(r)) return false;
    // The request id, not the path, decides whether an answer is ours, so another handler's read
    // of the same game is left alone.
    const auto mine = std::find(m_requests.begin(), m_requests.end(), r.request);
    if (mine == m_requests.end()) return false;
    // Removed before the answer is judged, so a failed or unreadable read also counts as arrived.
    // With three reads and one game gone from the cloud, two are stored and waiting() still turns
    // false.
    m_requests.erase(mine);
    if (!gs.storage) return false;
    const GameAddress where = split_game_path(r.path);
    std::optional<GameNode> node = node_of(r, where);
    if (!node) return false;
    // The value is present because node_of returns a node only after the same category has parsed.
    const core::Category cat = core::parse_category(where.category).value();
    // Unlike store_listed_node, this goes on when a side was refused; that side is stored with no
    // code and no guesses.
    const auto [own, other] = sides_of(*node, gs.settings.uid);
    storage::SavedGame game;
    game.id = where.gameId;
    game.type = cat.gameType;
    game.color = cat.colorNum;
    game.gameExpiry = node->expiry;
    game.rematch = node->rematch;
    copy_sides(game, own, other);
    // The local side has no uid when it is missing or was written without one. The record still
    // has to name the local player first, so the settings' uid fills the gap.
    if (own.uid.empty()) game.p1 = gs.settings.uid;
    // A game still waiting for an opponent has an empty uid on the other side and is stored with
    // gameOn 0.
    game.gameOn = other.uid.empty() ? 0 : 1;
    // The opponent's name, picture and trophies come from the node at once rather than from
    // whatever game the session held; the game list would replace them on its next read.
    const storage::OpponentInfo opponent{other.photo, other.name, other.trophy};
    return gs.storage->games.save_game(gs.games, game, opponent).ok();
}

}  // namespace tavrik::online
