// Sweeper: follows the games under games/ once they are decided. It marks the moment a game
// is decided, notes which sides have written the winner text, offers and answers rematches,
// and moves the game to ended_games/{gameId} with the winner it works out itself: once both
// sides have written the winner and the rematch window after the second write has passed, or
// at the game's expiry. So a player who comes back late still finds the game with its final
// player nodes, not null, and settles it from them.
//
// Its own marks in the game node ("decidedAt", "winnerWritten", "rematchAsked",
// "rematchAskedAt", "next", "reminded") are where players cannot write: the rules let them write
// only their player nodes and the winner text. A request one side made and the other has not
// answered within the rematch window is withdrawn and its asker told by push.
//
// A rematch is claimed with a conditional write of "next" (the whole new game) into the
// finished game's node, so one sweeper makes it even when several run; the new game is then
// created where none is yet, and a sweeper that finds "next" without its game creates it.
//
// Each change the players are to learn of (a request offered, withdrawn, a rematch made, a
// game moved) is one atomic write with their records (players/{uid}/{gameId},
// server/match/player_record.h), made before any push about it.
//
// A sweep looks only at the games that are due or changed: an index (server/match/due_index.h)
// keeps when each game is next due, as the node read last showed it (game_due_ms), and the
// watch on games/ names the games every write touched, whoever made it. A whole pass over
// games/ builds the index: at the first sweep and whenever the watch may have missed
// something (it opened again, or games/ was written wholesale).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/clock.h"
#include "server/match/due_index.h"
#include "server/match/game_node.h"
#include "server/match/notifier.h"
#include "server/match/reminder.h"
#include "server/match/sweep_rules.h"
#include "server/match/sync_tree.h"
#include "server/match/winner_watch.h"

namespace tavrik::server::match {

// One game as a sweep sees it.
struct GameSeen {
    core::Category category;
    std::string id;
    const Json& node;
    int winner = -1;  // host side, as decide_winner()
};

class Sweeper {
public:
    Sweeper(SyncTree& tree, Notifier& notifier, Dice& dice, const core::Clock& clock,
            SweepOptions options);

    // Notes in each game node who wrote its winner text, for the writes the watch saw.
    void record(const std::vector<WinnerWrite>& writes);

    // Sees each game the sweep looks at before it is tended, for the bot; true asks to look at
    // that game again at the next sweep (something it was to do could not be done).
    using Visit = std::function<bool(const GameSeen&)>;

    // One pass over the whole of games/, which builds the index anew from what it reads.
    // `visit` may be empty.
    void sweep(const Visit& visit);
    // The games the index has due and the ones `changes` names; a whole pass (sweep()) when
    // `changes` says something may have been missed, or no pass has built the index yet. One
    // thread at a time, like sweep().
    void sweep_due(const GameChanges& changes, const Visit& visit);

    const DueIndex& index() const { return m_index; }

    // Players never listed as anyone's recent opponent (the bot's accounts). Set before the
    // first sweep.
    void set_unlisted(std::function<bool(const std::string& uid)> unlisted) {
        m_unlisted = std::move(unlisted);
    }

private:
    // Visits, tends and reminds as the node read asks; when the game is due next.
    std::int64_t look_at(core::Category category, const std::string& id, const Json& node,
                         const Visit& visit);
    // Whether the rematch the decided game's "next" names exists, or "next" names none that
    // could be made; false when the tree cannot say.
    bool rematch_made(core::Category category, const Json& node);
    void tend(core::Category category, const std::string& id);
    // Sends the expiry reminders due on an undecided game (server/match/reminder.h).
    void remind(core::Category category, const std::string& id);
    // Notes the side that ends `text` as having written the winner at `at_ms`, unless it has
    // been noted; false when the node changed under it or the tree failed.
    bool note_writer(const Path& path, Json& node, std::string& etag, const std::string& text,
                     std::int64_t at_ms);
    bool due_to_move(const Json& node, std::int64_t now) const;
    void move(core::Category category, const std::string& id, const Json& node,
              const std::string& etag, int winner, std::int64_t now);
    // A one-sided request: offered to the other side once, withdrawn once its window passed.
    bool offer(core::Category category, const std::string& id, Json& node, std::string& etag,
               const std::string& asker_key, const Side& asker, const Side& other);
    // Tells the asker of the request marked in `node` that nobody accepted it.
    void tell_expired(core::Category category, const std::string& id, const Json& node);
    // The rematch part of tend(); false when the node changed under it (try again later).
    bool rematch(core::Category category, const std::string& id, Json& node, std::string& etag);
    // Creates the rematch game where none is yet; its maker tells both players.
    void create_rematch(const PairedGame& paired);
    // Tells both players that their rematch has started.
    void start_rematch(const PairedGame& paired);

    SyncTree& m_tree;
    Notifier& m_notifier;
    Dice& m_dice;
    const core::Clock& m_clock;
    SweepOptions m_options;
    DueIndex m_index;
    bool m_indexed = false;  // a whole pass has built m_index
    std::function<bool(const std::string&)> m_unlisted;
};

Json paired_json(const PairedGame& paired);
std::optional<PairedGame> paired_from_json(core::Category category, const Json& j);

}  // namespace tavrik::server::match
