// Time and text helpers.
#include "game/time_text.h"

#include "base/text.h"
#include "core/game_types.h"

namespace tavrik::game {

// Turns counts of seconds or minutes, and a game's states, into short display texts. Times in
// seconds pass through `time_fields`, which splits them by division and formats each part with
// `two_digits`; the lookup by side and `clock_text` build on it. Nothing here keeps state: the
// current time comes in as an argument or from the given clock.
std::string two_digits(std::int64_t value) {
    if (value < 0) value = 0;
    return value < 10 ? cat('0', value) : cat(value);
}

std::array<std::string, 3> time_fields(std::int64_t t) {
    if (t < 0) t = 0;
    // Hours don't wrap at 24: 360000 seconds give "100", "00", "00".
    return {two_digits(t / 3600), two_digits(t / 60 % 60), two_digits(t % 60)};
}

std::array<std::string, 3> get_time_string(const core::Session& session, int side) {
    return time_fields(side == 1 ? session.own.time : session.opponent.time);
}

std::string clock_text(std::int64_t seconds) {
    const auto f = time_fields(seconds);
    return cat(f[0], ':', f[1], ':', f[2]);
}

std::array<std::string, 2> get_time_minute_string(std::int64_t m) {
    if (m < 0) m = 0;
    return {two_digits(m / 60), two_digits(m % 60)};
}

std::int64_t get_time_minute(const core::Clock& clock) {
    // For example, -1 ms and -60000 ms both give minute -1, and -60001 gives -2; plain division
    // would turn -1 ms into 0.
    const std::int64_t ms = clock.now_ms();
    // Floor division, so a time before 1970 still counts whole minutes downwards.
    return ms >= 0 ? ms / 60000 : -((-ms + 59999) / 60000);
}

std::string uppercase_string(std::string_view text) {
    std::string out(text);
    // Only ASCII a to z changes; an empty text or any other first byte passes through.
    if (!out.empty() && out[0] >= 'a' && out[0] <= 'z')
        out[0] = static_cast<char>(out[0] - 'a' + 'A');
    return out;
}

std::string get_status(int gameType, int status1, int status2, int gameOn, std::int64_t expiry,
                       std::int64_t now_ms) {
    if (gameType == core::k_type_classic) {
        switch (status1) {
            case core::k_state_playing:
                return "In progress";
            case core::k_state_broken:
                return "Completed";
            case core::k_state_out_of_attempts:
                return "Game Over";
            default:
                return "";
        }
    }
    if (gameOn != 1) return expiry < now_ms ? "Expired" : "Wait for opponent";
    if (status1 == core::k_state_broken && status2 == core::k_state_broken) return "Ended";
    // No expiry is stored as -1, which would otherwise compare as long past.
    if (expiry != core::k_never_expires && expiry < now_ms) return "Ended";
    return "In progress";
}

}  // namespace tavrik::game
