// The sweeper's judgements of a game node, and the time its index keeps for one.
#include "server/match/sweep_rules.h"

#include <algorithm>
#include <limits>

#include "core/codes.h"
#include "core/scoring.h"

namespace tavrik::server::match {

namespace {

constexpr std::string_view k_sides[] = {core::k_host_key, core::k_client_key};

std::int64_t later_by(std::int64_t at, std::int64_t by) {
    if (by > 0 && at > k_never_due - by) return k_never_due;
    return at + by;
}

std::int64_t expiry_of(const Json& node) {
    return number_of(node.value("expiry", Json()), core::k_never_expires);
}

// From when a game has expired (core::has_expired): a millisecond past its expiry.
std::int64_t expired_from_ms(const Json& node) {
    const std::int64_t expiry = expiry_of(node);
    return expiry == core::k_never_expires ? k_never_due : later_by(expiry, 1);
}

// From when the winner rule decides an unfinished game by the clock: it reads the clock in
// whole seconds (core::get_epoch_time), so from the first whole second past the expiry.
std::int64_t decided_from_ms(const Json& node) {
    const std::int64_t expiry = expiry_of(node);
    if (expiry == core::k_never_expires) return k_never_due;
    std::int64_t seconds = expiry / 1000;
    if (expiry % 1000 < 0) --seconds;  // floor, as the clock is read
    return seconds >= k_never_due / 1000 ? k_never_due : (seconds + 1) * 1000;
}

// The earliest time from `now_ms` at which sides_to_remind() names a side: its window runs
// from `before_ms` ahead of the expiry to the expiry itself, and who is due does not change
// within it.
std::int64_t reminder_due_ms(const Json& node, core::Category category, std::int64_t now_ms,
                             std::int64_t before_ms) {
    const std::int64_t expiry = expiry_of(node);
    if (before_ms <= 0 || expiry == core::k_never_expires || core::has_expired(expiry, now_ms))
        return k_never_due;
    const std::int64_t opens = expiry < std::numeric_limits<std::int64_t>::min() + before_ms
                                   ? std::numeric_limits<std::int64_t>::min()
                                   : expiry - before_ms;
    const std::int64_t from = std::max(now_ms, opens);
    return sides_to_remind(node, category, from, before_ms).empty() ? k_never_due : from;
}

// When a decided game's rematch requests next want something done.
std::int64_t rematch_due_ms(const Json& node, core::Category category, std::int64_t now_ms,
                            const SweepOptions& options, bool rematch_made) {
    if (node.contains("next")) return rematch_made ? k_never_due : now_ms;
    const Side host = read_side(node.value(std::string(core::k_host_key), Json()), category);
    const Side client = read_side(node.value(std::string(core::k_client_key), Json()), category);
    for (const Side* side : {&host, &client}) {
        if (side->rematch_puzzle && !usable_rematch_puzzle(category, *side->rematch_puzzle))
            return now_ms;  // dropped
    }
    if (host.rematch_puzzle && client.rematch_puzzle) return now_ms;  // made
    if (!host.rematch_puzzle && !client.rematch_puzzle) return k_never_due;
    const std::string asker(host.rematch_puzzle ? core::k_host_key : core::k_client_key);
    if (text_of(node, "rematchAsked") != asker || !node.contains("rematchAskedAt"))
        return now_ms;  // to be offered
    // Withdrawn once its window has passed.
    return later_by(field_number(node, "rematchAskedAt", now_ms), options.rematch_window_ms);
}

}  // namespace

bool usable_rematch_puzzle(core::Category category, const std::string& text) {
    if (category.gameType == core::k_type_common) return !text.empty();
    return core::parse_code(text, category.colorNum, core::get_total_color(category.colorNum)).ok();
}

std::optional<std::string> writer_key(const Json& node, const std::string& text) {
    const auto bar = text.find('_');
    if (bar == std::string::npos) return std::nullopt;
    const std::string uid = text.substr(bar + 1);
    for (std::string_view key : k_sides) {
        const std::string side_uid = text_of(node.value(std::string(key), Json()), "uid");
        if (!uid.empty() && side_uid == uid) return std::string(key);
    }
    return std::nullopt;
}

bool pending_offer(const Json& node) {
    if (node.contains("next")) return false;
    int asking = 0;
    for (std::string_view key : k_sides) {
        const Json& side = node.value(std::string(key), Json());
        asking += side.is_object() && side.contains("rematchPuzzle") ? 1 : 0;
    }
    return asking == 1;
}

bool asks_rematch(const Json& node, core::Category category) {
    for (std::string_view key : k_sides) {
        if (read_side(node.value(std::string(key), Json()), category).rematch_puzzle) return true;
    }
    return false;
}

std::int64_t move_due_ms(const Json& node, std::int64_t window_ms) {
    const std::int64_t expired = expired_from_ms(node);
    if (pending_offer(node)) return expired;
    const Json& written = node.value(std::string(k_winner_written), Json());
    if (!written.is_object()) return expired;
    std::int64_t second = 0;
    for (std::string_view key : k_sides) {
        auto it = written.find(std::string(key));
        if (it == written.end()) return expired;
        second = std::max(second, number_of(*it));
    }
    return std::min(expired, later_by(second, window_ms));
}

std::int64_t game_due_ms(const Json& node, core::Category category, std::int64_t now_ms,
                         const SweepOptions& options, bool rematch_made) {
    if (!node.is_object()) return k_never_due;
    if (decide_winner(node, category, now_ms) == core::k_winner_undecided) {
        if (asks_rematch(node, category)) return now_ms;  // an early request is dropped
        return std::max(
            now_ms, std::min(decided_from_ms(node),
                             reminder_due_ms(node, category, now_ms, options.remind_before_ms)));
    }
    if (!node.contains("decidedAt")) return now_ms;
    if (node.contains("winner")) {
        const std::optional<std::string> key = writer_key(node, text_of(node, "winner"));
        const Json& written = node.value(std::string(k_winner_written), Json());
        if (key && !(written.is_object() && written.contains(*key))) return now_ms;
    }
    const std::int64_t due = std::min(rematch_due_ms(node, category, now_ms, options, rematch_made),
                                      move_due_ms(node, options.rematch_window_ms));
    return std::max(now_ms, due);
}

}  // namespace tavrik::server::match
