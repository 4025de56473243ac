// Loading a stored game into the session, starting new sessions, and the playable test.
#include "core/session.h"

#include <cassert>
#include <span>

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
        problems.push_back(cat(key, ": ", n.error().message, ", read as 0"));
        return 0;
    }
    return n.value();
}

struct SideArrays {
    Pegs& puzzle;
    GuessTable& guesses;
    std::string& progress;
};

// Builds one side's code and guess arrays from its stored strings. Fails (and leaves the arrays
// alone) when the code to break does not read; a damaged progress keeps its valid guesses and
// the progress text is cut to them.
bool build_side(const Session& s, std::string_view puzzle_text, std::string_view side_name,
                SideArrays out, int& guess_count, std::vector<std::string>& problems) {
    Result<Pegs> puzzle = parse_code(puzzle_text, s.colorNum, s.totalColor);
    if (!puzzle) {
        problems.push_back(cat(side_name, " code: ", puzzle.error().message));
        return false;
    }
    ProgressRead read = read_progress(out.progress, s.colorNum, s.totalColor, s.maxGuess);
    if (read.error) {
        problems.push_back(cat(side_name, " progress: ", read.error->message, "; kept the ",
                               read.guesses.size(), " valid guesses before it"));
        out.progress = progress_to_string(read.guesses, s.colorNum);
    }
    out.puzzle = puzzle.value();
    out.guesses = filled_guess_table(-1);
    for (std::size_t i = 0; i < read.guesses.size(); ++i) out.guesses[i] = read.guesses[i];
    guess_count = static_cast<int>(read.guesses.size());
    return true;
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
    auto number = [&](const FieldValue& v, std::string_view key) {
        return read_number(v, key, problems);
    };

    const std::int64_t type = number(record->type, "type");
    const std::int64_t length = number(record->color, "color");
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
    s.totalColor = get_total_color(s.colorNum);
    s.maxGuess = get_max_guess(s.colorNum);
    s.gameState = clamp_to_int(number(record->status1, "status1"));
    s.gameState2 = clamp_to_int(number(record->status2, "status2"));
    s.gameExpiry = number(record->gameExpiry, "gameExpiry");
    s.rematch = clamp_to_int(number(record->rematch, "rematch"));
    s.gameOn = clamp_to_int(number(record->gameOn, "gameOn"));
    s.opponentPhotoUrl = record->oppPhoto.to_text();
    s.opponentName = record->oppName.to_text();
    s.opponentTrophy = clamp_to_int(number(record->oppTrophy, "oppTrophy"));
    if (!is_valid_state(s.gameState)) {
        problems.push_back(cat("status1 ", s.gameState, " is not a state code"));
    }
    if (!is_valid_state(s.gameState2)) {
        problems.push_back(cat("status2 ", s.gameState2, " is not a state code"));
    }

    const bool own = side == k_side_both || side == k_side_own;
    const bool opponent = side == k_side_both || side == k_side_opponent;
    if (own) {
        s.p1 = record->p1.to_text();
        s.puzzle1 = record->puzzle1.to_text();
        s.progress1 = record->progress1.to_text();
        s.time1 = number(record->time1, "time1");
    }
    if (opponent) {
        s.p2 = record->p2.to_text();
        s.puzzle2 = record->puzzle2.to_text();
        s.progress2 = record->progress2.to_text();
        s.time2 = number(record->time2, "time2");
    }

    if (s.gameOn == 0) {
        session = std::move(s);
        if (has_expired(session.gameExpiry, get_epoch_time(clock, 0))) {
            return LoadGameResult{k_load_expired, "", std::move(problems)};
        }
        return LoadGameResult{k_load_waiting, std::string(k_waiting_message), std::move(problems)};
    }

    if (own) {
        int count = 0;
        if (!build_side(s, s.puzzle1, "own", {s.puzzleArray, s.guessArray, s.progress1}, count,
                        problems)) {
            return damaged(std::move(problems));
        }
    }
    if (opponent && s.gameType != k_type_classic) {
        if (!build_side(s, s.puzzle2, "opponent's", {s.puzzleArray2, s.guessArray2, s.progress2},
                        s.guessNum2, problems)) {
            return damaged(std::move(problems));
        }
    }
    session = std::move(s);
    return LoadGameResult{k_load_loaded, "", std::move(problems)};
}

int is_game_clickable(const Session& session, const Clock& clock) {
    if (is_finished(session.gameState)) return 0;
    if (session.gameType != k_type_classic &&
        has_expired(session.gameExpiry, get_epoch_time(clock, 0))) {
        return 0;
    }
    return 1;
}

void start_classic_session(Session& session, std::string_view uid, int colorNum, const Clock& clock,
                           Random& random) {
    assert(is_valid_length(colorNum) && "start_classic_session: colorNum must be 4..8");
    if (!is_valid_length(colorNum)) colorNum = k_min_length;
    Session& s = session;
    s.gameType = k_type_classic;
    s.colorNum = colorNum;
    s.totalColor = get_total_color(colorNum);
    s.maxGuess = get_max_guess(colorNum);
    s.gameId = make_classic_game_id(uid, get_epoch_time(clock, 0));
    s.gameState = k_state_new;
    s.gameState2 = k_state_broken;
    s.gameExpiry = k_never_expires;
    s.gameOn = 1;
    s.p1 = std::string(uid);
    s.p2.clear();
    s.puzzleArray = generate_code(random, colorNum, s.totalColor);
    s.puzzle1 = code_to_string(s.puzzleArray, colorNum);
    s.puzzle2.clear();
    s.progress1.clear();
    s.progress2.clear();
    s.time1 = 0;
    s.time2 = 0;
    s.rematch = 0;
    s.guessArray = filled_guess_table(-1);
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
    if (gameType == k_type_common) {
        session.puzzle1 = generate_puzzle(random, colorNum, session.totalColor);
        session.puzzle2 = session.puzzle1;
    }
}

}  // namespace tavrik::core
