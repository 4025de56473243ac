// The owed-refund entries of the profile and their payment.
#include "storage/refunds.h"

#include <vector>

#include "core/game_types.h"

namespace tavrik::storage {
namespace {

// One "category|id" entry of refundsOwed. The functions below turn the text into a list of these,
// and those that change the list write it back with join_owed.
struct Owed {
    std::string category;
    std::string id;
};

// A piece without a bar is skipped, so "1_4|me2,x" gives one entry, and the next rewrite of the
// text drops the x. The first bar divides, so an id may hold further ones.
std::vector<Owed> split_owed(std::string_view text) {
    std::vector<Owed> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t comma = text.find(',', start);
        // The last entry has no comma after it; the end of the text stands in, and start then
        // passes it and ends the loop.
        if (comma == std::string_view::npos) comma = text.size();
        const std::string_view entry = text.substr(start, comma - start);
        const std::size_t bar = entry.find('|');
        if (bar != std::string_view::npos)
            out.push_back({std::string(entry.substr(0, bar)), std::string(entry.substr(bar + 1))});
        start = comma + 1;
    }
    return out;
}

std::string join_owed(const std::vector<Owed>& owed) {
    std::string out;
    for (const Owed& o : owed) {
        if (!out.empty()) out += ',';
        out += o.category + "|" + o.id;
    }
    return out;
}

// Slots at or past totalGames don't count as stored, and the second bound keeps the index inside
// data.
bool stored(const GameList& games, std::string_view id) {
    for (int i = 0; i < games.totalGames && i < static_cast<int>(games.data.size()); ++i)
        if (games.data[static_cast<std::size_t>(i)].id.to_text() == id) return true;
    return false;
}

}  // namespace

// Compares whole ids: a plain text search for "me2" would also hit "me21".
bool refund_owed(const Profile& profile, std::string_view gameId) {
    for (const Owed& o : split_owed(profile.refundsOwed))
        if (o.id == gameId) return true;
    return false;
}

Status owe_refund(Profile& profile, ProfileStore& profiles, GameList& games, GameListStore& store,
                  int gameType, int colorNum, std::string_view gameId) {
    if (!refund_owed(profile, gameId)) {
        std::vector<Owed> owed = split_owed(profile.refundsOwed);
        owed.push_back({core::category(gameType, colorNum), std::string(gameId)});
        const std::string before = profile.refundsOwed;
        profile.refundsOwed = join_owed(owed);
        const Status saved = profiles.save_user_profile(profile);
        if (!saved) {
            // Without this, a second try would find the entry in memory, skip the save and delete
            // the game, and a restart would then lose the fee.
            profile.refundsOwed = before;
            return saved;
        }
    }
    // If the deletion fails, the entry is already in the file, so another call comes straight
    // here.
    return store.delete_game(games, gameId);
}

bool take_refund(Profile& profile, std::string_view gameId) {
    std::vector<Owed> owed = split_owed(profile.refundsOwed);
    bool found = false;
    std::erase_if(owed, [&](const Owed& o) {
        if (o.id != gameId) return false;
        found = true;
        return true;
    });
    profile.refundsOwed = join_owed(owed);
    return found;
}

Result<std::int64_t> settle_owed_refunds(Profile& profile, ProfileStore& profiles, GameList& games,
                                         GameListStore& store, const Config& config,
                                         files::DebugLog& log) {
    if (profile.heldFile.empty() || profile.refundsOwed.empty()) return std::int64_t{0};
    std::int64_t paid = 0;
    for (const Owed& o : split_owed(profile.refundsOwed)) {
        const auto cat = core::parse_category(o.category);
        if (!cat) {
            log.write("SAVE: an owed refund of \"" + o.category + "\" names no category; dropped");
            continue;
        }
        // The game goes first: a restart before the save below finds the entry again and
        // pays it then, never both the entry and a row that could be refunded anew.
        if (stored(games, o.id)) {
            const Status deleted = store.delete_game(games, o.id);
            // coin and refundsOwed are still untouched, so the next call starts over; games
            // deleted by then are no longer stored but are paid all the same.
            if (!deleted) return deleted.error();
        }
        paid += get_entry_fee(config, cat->gameType, core::challenge_index(cat->colorNum));
    }
    const std::int64_t coin_before = profile.coin;
    const std::string owed_before = profile.refundsOwed;
    profile.coin += paid;
    profile.refundsOwed.clear();
    const Status saved = profiles.save_user_profile(profile);
    if (!saved) {
        // Both go back together: if the entries were restored but the coins kept, the next call
        // would pay them twice.
        profile.coin = coin_before;
        profile.refundsOwed = owed_before;
        return saved.error();
    }
    return paid;
}

}  // namespace tavrik::storage
