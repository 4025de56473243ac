// Fuzz target: a stored game record from a file or another device, loaded into the session.
// The input is split at newlines into the record's 19 fields, in key order; load_game, the
// clickability test and the winner rule must never crash or write outside the session's
// arrays, and a loaded game's arrays must agree with its progress text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/codes.h"
#include "core/game_record.h"
#include "core/scoring.h"
#include "core/session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tavrik::core;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    GameRecord record;
    std::size_t start = 0;
    for (std::size_t i = 0; i < k_game_record_keys.size(); ++i) {
        const std::size_t end = input.find('\n', start);
        const std::string_view piece = input.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // A leading '#' stores the rest as a number, as "gameExpiry" and "oppTrophy" may be.
        if (!piece.empty() && piece.front() == '#') {
            field_at(record, i) =
                FieldValue::from_number(std::strtod(std::string(piece.substr(1)).c_str(), nullptr));
        } else {
            field_at(record, i) = FieldValue(std::string(piece));
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    const GameTable table{record};
    FakeClock clock(1'700'000'000'000);
    Session session;
    for (int side : {k_side_both, k_side_own, k_side_opponent}) {
        const LoadGameResult loaded = load_game(session, table, record.id.to_text(), side, clock);
        if (loaded.code != k_load_loaded) continue;
        // What was loaded can be replayed and judged.
        const int n = count_guesses(session.own.progress);
        for (int row = 0; row < n && row < k_max_rows; ++row)
            check_board(session.own, session.colorNum, row, false);
        (void)is_game_clickable(session, clock);
        (void)check_winner(session, clock);
    }
    return 0;
}
