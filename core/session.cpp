// Loading a stored game into the session, starting new sessions, and the playable test.
#include "core/session.h"

#include <cassert>
#include <optional>

#include "base/text.h"
#include "core/codes.h"
#include "core/number.h"
#include "core/scoring.h"

namespace tavrik::core {
namespace {

// Reads one numeric field leniently, noting garbage.
std::int64_t read_number(const FieldValue& value, std::string_view key,
                         std::vector<std::string>& problems) {
    Result<std::int64_t> n = value.read_int();
    if (!n) {
        // The caller carries on with 0, so what garbage leads to depends on the field: a garbage
        // type passes the range check as 0 (Classic), while a garbage color becomes length 0 and
        // is refused.
        problems.push_back(cat(key, ": ", n.error().message, ", read as 0"));
        return 0;
    }
    return n.value();
}

// Builds one side's code and guess arrays from its stored strings, and gives its number of
// guesses. Fails (and leaves the side alone) when the code to break does not read; a damaged
// progress keeps its valid guesses and the progress text is cut to them.
std::optional<int> build_side(const Session& s, Side& side, std::string_view side_name,
                              std::vector<std::string>& problems) {
    // `side` is a member of `s`, so writing through it changes `s` too. Just colorNum, totalColor
    // and maxGuess are read from `s`, and they must be set before this call.
    Result<Pegs> puzzle = parse_code(side.code, s.colorNum, s.totalColor);
    if (!puzzle) {
        problems.push_back(cat(side_name, " code: ", puzzle.error().message));
        return std::nullopt;
    }
    ProgressRead read = read_progress(side.progress, s.colorNum, s.totalColor, s.maxGuess);
    if (read.error) {
        problems.push_back(cat(side_name, " progress: ", read.error->message, "; kept the ",
                               read.guesses.size(), " valid guesses before it"));
        // Rewriting the text keeps it in step with the rows: at four pegs and six colours,
        // "0,0,1,1:0,7,2,2:1,1,1,1" stops at the 7 and becomes "0,0,1,1", dropping the valid third
        // guess as well.
        side.progress = progress_to_string(read.guesses, s.colorNum);
    }
    side.code_pegs = puzzle.value();
    // The whole table goes back to -1 first; otherwise rows of a longer earlier game would remain
    // below the new guesses and count as played.
    side.guesses = filled_guess_table(-1);
    for (std::size_t i = 0; i < read.guesses.size(); ++i) side.guesses[i] = read.guesses[i];
    return static_cast<int>(read.guesses.size());
}

LoadGameResult damaged(std::vector<std::string> problems) {
    return LoadGameResult{k_load_damaged, "", std::move(problems)};
}

}  // namespace

LoadGameResult load_game(Session& session, const GameTable& table, std::string_view id, int side,
                         const Clock& clock) {
    assert(side >= k_side_both && side <= k_side_opponent && "load_game: side is 0, 1 or 2");
    const GameRecord* record = find_game(table, id);
    if (!record) return LoadGameResult{k_load_not_found, "", {}};

    // Everything is built in a copy, so a damaged record leaves the session as it was.
    Session s = session;
    std::vector<std::string> problems;
    // Binds the shared list, so problems are logged in the order the fields are read.
    auto number = [&](const FieldValue& v, std::string_view key) {
        return read_number(v, key, problems);
    };

    const std::int64_t type = number(record->type, "type");
    const std::int64_t length = number(record->color, "color");
    // Type and length are checked as 64-bit values, before the casts to int below, so a huge
    // stored number cannot wrap into the valid range.
    if (type < k_type_classic || type > k_type_xchange) {
        problems.push_back(cat("type ", type, " is not 0, 1 or 2"));
        return damaged(std::move(problems));
    }
    if (length < k_min_length || length > k_max_length) {
        problems.push_back(cat("color ", length, " is not a length of 4 to 8"));
        return damaged(std::move(problems));
    }

    s.gameId = record->id.to_text();
    s.gameType = static_cast<int>(type);
    s.colorNum = static_cast<int>(length);
    // Colours and guess limit are derived from the length, not read from the record, and
    // build_side needs both. Length 4 gives 6 colours and 12 guesses.
    s.totalColor = get_total_color(s.colorNum);
    s.maxGuess = get_max_guess(s.colorNum);
    s.own.state = side_state(clamp_to_int(number(record->status1, "status1")));
    s.opponent.state = side_state(clamp_to_int(number(record->status2, "status2")));
    s.gameExpiry = number(record->gameExpiry, "gameExpiry");
    s.rematch = clamp_to_int(number(record->rematch, "rematch"));
    s.gameOn = clamp_to_int(number(record->gameOn, "gameOn"));
    s.opponentPhotoUrl = record->oppPhoto.to_text();
    s.opponentName = record->oppName.to_text();
    s.opponentTrophy = clamp_to_int(number(record->oppTrophy, "oppTrophy"));
    // An unknown state code is logged but still loaded; unlike type, length or code, it does not
    // make the game damaged.
    if (!is_valid_state(s.own.state)) {
        problems.push_back(cat("status1 ", state_code(s.own.state), " is not a state code"));
    }
    if (!is_valid_state(s.opponent.state)) {
        problems.push_back(cat("status2 ", state_code(s.opponent.state), " is not a state code"));
    }

    const bool own = side == k_side_both || side == k_side_own;
    const bool opponent = side == k_side_both || side == k_side_opponent;
    // A side that was not asked for keeps what the copy took from the session, because none of its
    // text or time is read. The states above are set for both sides regardless.
    if (own) {
        s.p1 = record->p1.to_text();
        s.own.code = record->puzzle1.to_text();
        s.own.progress = record->progress1.to_text();
        s.own.time = number(record->time1, "time1");
    }
    if (opponent) {
        s.p2 = record->p2.to_text();
        s.opponent.code = record->puzzle2.to_text();
        s.opponent.progress = record->progress2.to_text();
        s.opponent.time = number(record->time2, "time2");
    }

    // A waiting game is stored before any code is parsed, since its own code may still be empty
    // and would count as damaged. The guess tables and row counts stay those of the previous
    // session.
    if (s.gameOn == 0) {
        session = std::move(s);
        // `s` has been moved from, so the expiry must be read from `session`.
        if (has_expired(session.gameExpiry, get_epoch_time(clock, 0))) {
            return LoadGameResult{k_load_expired, "", std::move(problems)};
        }
        return LoadGameResult{k_load_waiting, std::string(k_waiting_message), std::move(problems)};
    }

    // The own side's row count is the board's to set as it lays the rows out.
    if (own && !build_side(s, s.own, "own", problems)) return damaged(std::move(problems));
    // Classic skips this step: its opponent code may be empty, which build_side would refuse.
    if (opponent && s.gameType != k_type_classic) {
        const std::optional<int> rows = build_side(s, s.opponent, "opponent's", problems);
        if (!rows) return damaged(std::move(problems));
        s.opponent.rows = *rows;
    }
    // The one commit for a game that is on, made after both sides are built: if the opponent's
    // code fails, the finished own side is dropped with the copy.
    session = std::move(s);
    return LoadGameResult{k_load_loaded, "", std::move(problems)};
}

int is_game_clickable(const Session& session, const Clock& clock) {
    // Tested before the expiry, so a finished game gives 0 in Classic too.
    if (is_finished(session.own.state)) return 0;
    if (session.gameType != k_type_classic &&
        has_expired(session.gameExpiry, get_epoch_time(clock, 0))) {
        return 0;
    }
    return 1;
}

void start_classic_session(Session& session, std::string_view uid, int colorNum, const Clock& clock,
                           Random& random) {
    assert(is_valid_length(colorNum) && "start_classic_session: colorNum must be 4..8");
    // Repeats the asserted rule for builds without asserts: another length falls back to
    // k_min_length.
    if (!is_valid_length(colorNum)) colorNum = k_min_length;
    Session& s = session;
    s.gameType = k_type_classic;
    s.colorNum = colorNum;
    s.totalColor = get_total_color(colorNum);
    s.maxGuess = get_max_guess(colorNum);
    s.gameId = make_classic_game_id(uid, get_epoch_time(clock, 0));
    s.own.state = SideState::fresh;
    s.opponent.state = SideState::broken;
    s.gameExpiry = k_never_expires;
    s.gameOn = 1;
    s.p1 = std::string(uid);
    s.p2.clear();
    // The text is written from the pegs, so both forms of the code agree without parsing.
    s.own.code_pegs = generate_code(random, colorNum, s.totalColor);
    s.own.code = code_to_string(s.own.code_pegs, colorNum);
    s.opponent.code.clear();
    s.own.progress.clear();
    s.opponent.progress.clear();
    s.own.time = 0;
    s.opponent.time = 0;
    s.rematch = 0;
    s.own.guesses = filled_guess_table(-1);
}

void start_two_player_session(Session& session, int gameType, int colorNum, Random& random) {
    assert(is_valid_length(colorNum) && "start_two_player_session: colorNum must be 4..8");
    assert((gameType == k_type_common || gameType == k_type_xchange) &&
           "start_two_player_session: the type is Common or X-Change");
    if (!is_valid_length(colorNum)) colorNum = k_min_length;
    session.gameType = gameType;
    session.colorNum = colorNum;
    session.totalColor = get_total_color(colorNum);
    session.maxGuess = get_max_guess(colorNum);
    session.gameId = std::string(k_pending_game_id);
    // Both Common players break the same code, so it is generated once and copied. X-Change leaves
    // both code texts as they were.
    if (gameType == k_type_common) {
        session.own.code = generate_puzzle(random, colorNum, session.totalColor);
        session.opponent.code = session.own.code;
    }
}

}  // namespace tavrik::core
