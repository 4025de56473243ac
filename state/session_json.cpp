// The session record as JSON members, by field name.
#include <nlohmann/json.hpp>

#include "state/game_state.h"

namespace tavrik {

namespace {

// Copies the top left `rows` by `cols` corner of a table into an array of arrays. Nothing is
// checked against the table's size, so callers must pass counts already clamped to it.
template <class Table>
nlohmann::json rows(const Table& t, int rows, int cols) {
    nlohmann::json out = nlohmann::json::array();
    for (int r = 0; r < rows; ++r) {
        nlohmann::json row = nlohmann::json::array();
        for (int c = 0; c < cols; ++c)
            row.push_back(t[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]);
        out.push_back(std::move(row));
    }
    return out;
}

// Takes the first `n` entries, under the same precondition as `rows`; n = 0 gives an empty array.
template <class Row>
nlohmann::json first(const Row& r, int n) {
    nlohmann::json out = nlohmann::json::array();
    for (int i = 0; i < n; ++i) out.push_back(r[static_cast<std::size_t>(i)]);
    return out;
}

}  // namespace

std::string session_json_members(const core::Session& s) {
    // Arrays are cut to the game's own size (colorNum pegs, maxGuess rows) so the line stays
    // readable; a bad length is clamped rather than read past the end.
    const int cols = std::clamp(s.colorNum, 0, core::k_max_length);
    // Only the array lengths are clamped: a maxGuess of -1 gives empty arrays, while the
    // "maxGuess" member still shows -1.
    const int rows_n = std::clamp(s.maxGuess, 0, core::k_max_rows);
    // The ordered variant keeps members in the order they are assigned; plain json would sort them
    // by key.
    nlohmann::ordered_json j;
    j["gameId"] = s.gameId;
    j["gameType"] = s.gameType;
    j["colorNum"] = s.colorNum;
    j["totalColor"] = s.totalColor;
    j["maxGuess"] = s.maxGuess;
    j["gameExpiry"] = s.gameExpiry;
    j["gameOn"] = s.gameOn;
    j["rematch"] = s.rematch;
    j["isRematch"] = s.isRematch;
    j["p1"] = s.p1;
    j["p2"] = s.p2;
    // From here on the player's own side comes first and the opponent's second, the latter under
    // keys ending in 2.
    j["puzzle1"] = s.own.code;
    j["puzzle2"] = s.opponent.code;
    j["progress1"] = s.own.progress;
    j["progress2"] = s.opponent.progress;
    j["time1"] = s.own.time;
    j["time2"] = s.opponent.time;
    j["gameState"] = s.own.state;
    j["gameState2"] = s.opponent.state;
    j["opponentName"] = s.opponentName;
    j["opponentPhotoUrl"] = s.opponentPhotoUrl;
    j["opponentTrophy"] = s.opponentTrophy;
    j["puzzleArray"] = first(s.own.code_pegs, cols);
    j["puzzleArray2"] = first(s.opponent.code_pegs, cols);
    // With colorNum 4 and maxGuess 10 this is ten rows of four, including rows not yet played;
    // "guessNum" tells how many are in use.
    j["guessArray"] = rows(s.own.guesses, rows_n, cols);
    j["guessArray2"] = rows(s.opponent.guesses, rows_n, cols);
    // Hints have one entry per guess row, so they are cut by rows_n and not by cols.
    j["blackHint"] = first(s.own.black, rows_n);
    j["whiteHint"] = first(s.own.white, rows_n);
    j["blackHint2"] = first(s.opponent.black, rows_n);
    j["whiteHint2"] = first(s.opponent.white, rows_n);
    j["guessNum"] = s.own.rows;
    j["guessNum2"] = s.opponent.rows;
    j["submitReady"] = s.submitReady;
    j["showPuzzle"] = s.showPuzzle;
    j["justLoaded"] = s.justLoaded;
    j["gamePaid"] = s.gamePaid;
    j["pressed"] = s.pressed;
    j["game_clickable"] = s.game_clickable;
    // Indent -1 keeps the text on one line. Invalid UTF-8, possible in a name, is replaced; the
    // default handler would throw.
    std::string text = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // Drops the outer braces, so {"a":1} becomes "a":1 and the caller can join it with other
    // members.
    return text.size() >= 2 ? text.substr(1, text.size() - 2) : std::string();
}

}  // namespace tavrik
