// Deciding, rematching and moving finished games.
#include "server/match/sweeper.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "core/codes.h"
#include "core/number.h"
#include "core/scoring.h"
#include "protocol/match.h"
#include "server/match/opponents.h"
#include "server/match/player_record.h"
#include "server/match/reminder.h"

namespace tavrik::server::match {

namespace {

// Host first, then client. Loops over the two players go through this list, so a patch or a record
// made for one side is made for the other in the same write.
constexpr std::string_view k_sides[] = {core::k_host_key, core::k_client_key};

// The patch that withdraws the rematch requests `drop` says of, {} when none.
Json drop_requests(const Json& node, const std::function<bool(const Side&)>& drop,
                   core::Category category) {
    // The keys are paths below the game node, such as "p1/rematchPuzzle", so a patch with them
    // touches that one field and leaves the rest of the player node as its player wrote it.
    Json updates = Json::object();
    for (std::string_view key : k_sides) {
        const Side side = read_side(node.value(std::string(key), Json()), category);
        // `drop` is asked only about a side that has a request, so a caller's test may dereference
        // `rematch_puzzle` without looking first.
        if (side.rematch_puzzle && drop(side))
            updates[std::string(key) + "/rematchPuzzle"] = nullptr;
    }
    return updates;
}

// The number the next rematch of `node` gets.
int next_rematch(const Json& node) {
    // A stored rematch number out of all reason is read as 0 rather than overflowing.
    const std::int64_t previous = field_number(node, "rematch", 0);
    // A game with no number gives 1 and a stored 2 gives 3. A stored -5 or 1000000 counts as 0 and
    // gives 1, so the cast and the addition stay within an int.
    return (previous >= 0 && previous < 1000000 ? static_cast<int>(previous) : 0) + 1;
}

// The data of a rematch push about the request `asker` made on the finished game `id`.
Json rematch_push(std::string_view kind, core::Category category, const std::string& id,
                  const Json& node, const Side& asker) {
    // The rematch id is worked out rather than read, because an offered or withdrawn rematch has
    // no game node yet. It comes out the same as the id the players' records are kept under.
    return Json{{std::string(protocol::k_push_rematch), kind},
                {std::string(protocol::k_answer_category), category_key(category)},
                {std::string(protocol::k_push_rematch_of), id},
                {std::string(protocol::k_push_rematch_game),
                 core::make_rematch_game_id(id, next_rematch(node))},
                {std::string(protocol::k_push_uid), asker.uid}};
}

// The id the next rematch of the game `id` gets.
std::string rematch_id(const std::string& id, const Json& node) {
    // Depends on nothing but the finished game's id and its stored number, so the offer, its
    // withdrawal and the game made in rematch() all arrive at the same id.
    return core::make_rematch_game_id(id, next_rematch(node));
}

// Both players' entries of the rematch of `id` that was asked for and is withdrawn.
void record_withdrawn(Change& change, core::Category category, const std::string& id,
                      const Json& node, std::int64_t now) {
    for (std::string_view key : k_sides) {
        // Filed under the rematch's id, not the finished game's, so it replaces the waiting and
        // offered entries that offer() wrote there.
        change.record(text_of(node.value(std::string(key), Json()), "uid"), rematch_id(id, node),
                      record::withdrawn(category, id, now));
    }
}

// The answer a player who asked for the rematch of `id` waits with.
Json rematch_waiting_answer(core::Category category, const std::string& id, const Json& node,
                            const std::string& asker_key, const Side& asker, const Side& other,
                            std::int64_t expiry_ms) {
    // Sides carry over: whoever was host of the finished game is host of the rematch, as in the
    // PairedGame that rematch() builds.
    const bool asker_hosts = asker_key == core::k_host_key;
    const Side& host = asker_hosts ? asker : other;
    const Side& client = asker_hosts ? other : asker;
    // In X-Change each side breaks the code the other set; in Common the code is drawn later.
    const std::string set = category.gameType == core::k_type_common
                                ? std::string()
                                : asker.rematch_puzzle.value_or(std::string());
    // puzzle1 is what the host breaks and puzzle2 what the client breaks. If the host asks with
    // code A, the answer has puzzle1 empty and puzzle2 = A, since the client has set nothing yet;
    // if the client asks with A, it is the other way round. Photo, name and trophy are those of
    // the other side, because the asker is the one who reads this.
    return Json{{std::string(protocol::k_answer_game), rematch_id(id, node)},
                {std::string(protocol::k_answer_category), category_key(category)},
                {std::string(protocol::k_answer_type), protocol::k_answer_waiting},
                {std::string(protocol::k_answer_uid1), host.uid},
                {std::string(protocol::k_answer_uid2), client.uid},
                {std::string(protocol::k_answer_expiry), expiry_ms},
                {std::string(protocol::k_answer_puzzle1), asker_hosts ? std::string() : set},
                {std::string(protocol::k_answer_puzzle2), asker_hosts ? set : std::string()},
                {std::string(protocol::k_answer_photo), other.photo},
                {std::string(protocol::k_answer_name), other.name},
                {std::string(protocol::k_answer_trophy), other.trophy},
                {std::string(protocol::k_answer_message),
                 "You will be notified when your opponent accepted your request"}};
}

}  // namespace

// The form kept as "next" in the finished game's node. paired_from_json() must read the same keys,
// or a claimed rematch could not be made from its claim. The category is left out because the
// rematch has that of the game it follows, and the reader passes it in.
Json paired_json(const PairedGame& paired) {
    return Json{{"id", paired.id},
                {"rematch", paired.rematch},
                {"expiry", paired.expiry_ms},
                {"host", player_json(paired.host)},
                {"client", player_json(paired.client)},
                {"puzzle1", paired.host_puzzle},
                {"puzzle2", paired.client_puzzle}};
}

// Reads back what paired_json() wrote. The result is empty for anything that is not an object or
// lacks the id or either uid; callers take that as a "next" from which no game can be made. A
// missing number reads as 0.
std::optional<PairedGame> paired_from_json(core::Category category, const Json& j) {
    if (!j.is_object()) return std::nullopt;
    PairedGame paired;
    paired.id = text_of(j, "id");
    paired.category = category;
    // The stored number is 64 bits wide and the field is an int, so a value out of range is
    // clamped instead of wrapping.
    paired.rematch = core::clamp_to_int(field_number(j, "rematch", 0));
    paired.expiry_ms = field_number(j, "expiry", 0);
    paired.host = player_of(j.value("host", Json()));
    paired.client = player_of(j.value("client", Json()));
    paired.host_puzzle = text_of(j, "puzzle1");
    paired.client_puzzle = text_of(j, "puzzle2");
    // Without the id there is no path to create the game at, and without both uids there is a
    // player with no record to write and nobody to push to.
    if (paired.id.empty() || paired.host.uid.empty() || paired.client.uid.empty())
        return std::nullopt;
    return paired;
}

// The tree, notifier, dice and clock are held by reference and must outlive the sweeper. No index
// exists yet, so the first sweep_due() turns into a whole pass.
Sweeper::Sweeper(SyncTree& tree, Notifier& notifier, Dice& dice, const core::Clock& clock,
                 SweepOptions options)
    : m_tree(tree), m_notifier(notifier), m_dice(dice), m_clock(clock), m_options(options) {}

void Sweeper::sweep(const Visit& visit) {
    auto all = m_tree.get({"games"});
    if (!all.ok()) {
        std::fprintf(stderr, "MATCH: cannot read the games: %s\n", all.error().message.c_str());
        m_indexed = false;  // the next sweep tries the whole pass again
        return;
    }
    // Cleared only once the read has succeeded; every game still there is entered again below, and
    // games that have gone simply drop out.
    m_index.clear();
    m_indexed = true;
    // No games at all is still a complete index. Games made later come in through the changes the
    // watch names.
    if (!all->value.is_object()) return;
    for (const auto& [key, games] : all->value.items()) {
        // Keys that do not parse and classic games are passed over, so they get no index entry and
        // are not tended. sweep_due() and record() make the same test.
        auto category = core::parse_category(key);
        if (!category.ok() || category->gameType == core::k_type_classic || !games.is_object())
            continue;
        for (const auto& [id, node] : games.items()) {
            if (!node.is_object()) continue;  // not a game node; players cannot write one
            // `node` comes from the one big read and may be old by the time its turn comes. That
            // is good enough to judge by; tend() and remind() read the game again before they
            // write.
            m_index.set(GameKey{key, id}, look_at(category.value(), id, node, visit));
        }
    }
}

void Sweeper::sweep_due(const GameChanges& changes, const Visit& visit) {
    if (!m_indexed || changes.whole) return sweep(visit);
    const std::int64_t now = m_clock.now_ms();
    // A set, so a game that is both changed and due is looked at once per sweep.
    std::set<GameKey> games(changes.games.begin(), changes.games.end());
    for (GameKey& due : m_index.take_due(now)) games.insert(std::move(due));
    for (const GameKey& game : games) {
        auto category = core::parse_category(game.category);
        if (!category.ok() || category->gameType == core::k_type_classic) continue;
        // Read one by one, so the cost follows the number of due and changed games and not the
        // size of games/.
        auto current = m_tree.get(game_path(category.value(), game.id));
        if (!current.ok()) {
            m_index.set(game, now);  // looked at again at the next sweep
            continue;
        }
        if (!current->value.is_object()) {
            m_index.erase(game);  // gone, or not a game node
            continue;
        }
        // The entry is replaced by the time that follows from the node just read, whether the game
        // came from the index or from the watch.
        m_index.set(game, look_at(category.value(), game.id, current->value, visit));
    }
}

std::int64_t Sweeper::look_at(core::Category category, const std::string& id, const Json& node,
                              const Visit& visit) {
    const std::int64_t now = m_clock.now_ms();
    const int winner = decide_winner(node, category, now);
    // The visitor sees the node before anything is written to it. GameSeen holds a reference to
    // the node, so a visitor that wants it after the call must copy it.
    const bool again = visit && visit(GameSeen{category, id, node, winner});
    // An undecided game without a rematch request gives tend() nothing to do, and this test spares
    // it a second read.
    if (winner != core::k_winner_undecided || asks_rematch(node, category)) tend(category, id);
    // Not an alternative to the line above: an undecided game with an early rematch request can be
    // tended and have its reminders sent in the same look.
    if (winner == core::k_winner_undecided &&
        !sides_to_remind(node, category, now, m_options.remind_before_ms).empty())
        remind(category, id);
    // The visitor's wish outweighs whatever the node itself says: with `now` as its due time the
    // game is looked at again at the next sweep.
    if (again) return now;
    // What it did wrote the node, and the watch names it for the next sweep; a write that
    // failed leaves the node as read, and so due now again.
    const bool made =
        winner != core::k_winner_undecided && node.contains("next") && rematch_made(category, node);
    return game_due_ms(node, category, now, m_options, made);
}

bool Sweeper::rematch_made(core::Category category, const Json& node) {
    auto paired = paired_from_json(category, node.at("next"));
    // A "next" that cannot be read will not yield a game however often it is tried, so it counts
    // as settled; otherwise the old game would be due for it again and again.
    if (!paired) return true;
    // A rematch may already be over and moved, and then it is absent from games/. Looking there
    // alone would take it for one still to be made.
    auto ended = m_tree.get({"ended_games", paired->id});
    if (!ended.ok()) return false;
    if (!ended->value.is_null()) return true;
    auto there = m_tree.get(game_path(category, paired->id));
    return there.ok() && !there->value.is_null();
}

void Sweeper::remind(core::Category category, const std::string& id) {
    const Path path = game_path(category, id);
    // Read afresh for two reasons: the node that look_at() judged may have changed, perhaps
    // through tend() just before, and the mark needs the etag of the node it is based on.
    auto current = m_tree.get(path);
    if (!current.ok() || !current->value.is_object()) return;
    const Json& node = current->value;
    const std::int64_t now = m_clock.now_ms();
    // The game may have been decided since look_at() read it, and a finished game needs no
    // reminder.
    if (decide_winner(node, category, now) != core::k_winner_undecided) return;
    const std::vector<std::string> due =
        sides_to_remind(node, category, now, m_options.remind_before_ms);
    if (due.empty()) return;
    // The mark first, conditionally: a node that changed meanwhile is looked at again on the
    // next sweep, and no side is ever told twice.
    Json marks = Json::object();
    // One field per side, such as "reminded/p1", so marking one side leaves a mark the other
    // already has.
    for (const std::string& key : due) marks[std::string(k_reminded) + "/" + key] = now;
    auto marked = m_tree.patch(path, std::move(marks), current->etag);
    // A failed or refused mark ends it here, before any push goes out.
    if (!marked.ok() || !marked->applied) return log_cleanup(marked, "marking reminders on", path);
    for (const std::string& key : due) {
        // The uid comes from the same node the mark was conditional on, so it is the player who
        // was in that place when the mark was made.
        const std::string uid = text_of(node.value(key, Json()), "uid");
        m_notifier.send(uid, reminder_push(category, id, node, key));
    }
}

void Sweeper::record(const std::vector<WinnerWrite>& writes) {
    for (const WinnerWrite& w : writes) {
        auto category = core::parse_category(w.written.category);
        if (!category.ok() || category->gameType == core::k_type_classic) continue;
        const Path path = game_path(category.value(), w.written.id);
        // A few tries: the other player may be writing the same node.
        for (int attempt = 0; attempt < 3; ++attempt) {
            // Each try reads again, since a refused write means the etag of the last read is
            // stale.
            auto current = m_tree.get(path);
            // A game that is gone or cannot be read has nowhere to put the note, so further tries
            // are given up.
            if (!current.ok() || !current->value.is_object()) break;
            // A text written before the game is decided says nothing anyone has seen.
            if (decide_winner(current->value, category.value(), m_clock.now_ms()) ==
                core::k_winner_undecided)
                break;
            // The time passed is when the watch saw the text, not the time of this try, so retries
            // do not push the rematch window back. True also means there was nothing to note,
            // which ends the tries as well.
            if (note_writer(path, current->value, current->etag, w.written.text, w.seen_ms)) break;
        }
    }
}

bool Sweeper::note_writer(const Path& path, Json& node, std::string& etag, const std::string& text,
                          std::int64_t at_ms) {
    const std::optional<std::string> key = writer_key(node, text);
    // Text that ends with neither player's uid names no writer. That is not a failure: true lets
    // tend() go on with the rest of its work.
    if (!key) return true;
    const Json& written = node.value(std::string(k_winner_written), Json());
    // The first time noted for a side stands. If it writes the text again, the window before the
    // move does not start over.
    if (written.is_object() && written.contains(*key)) return true;
    const std::string field = std::string(k_winner_written) + "/" + *key;
    auto noted = m_tree.patch(path, Json{{field, at_ms}}, etag);
    if (!noted.ok() || !noted->applied) {
        log_cleanup(noted, "noting who wrote the winner of", path);
        return false;
    }
    // `node` and `etag` are brought up to date together, so the caller can make its next
    // conditional write without reading the game again.
    node[std::string(k_winner_written)][*key] = at_ms;
    etag = noted->current.etag;
    return true;
}

bool Sweeper::due_to_move(const Json& node, std::int64_t now) const {
    // The same function with the same window that the index builds on. With the default window of
    // 600000 ms and winner writes noted at 1000000 and 1400000, and no request waiting, the game
    // moves from 2000000 on.
    return now >= move_due_ms(node, m_options.rematch_window_ms);
}

// Takes one game through its steps in order: decided mark, winner note, rematch, move. `node` and
// `etag` follow each successful write, so every step is conditional on the one before. A step that
// finds the node changed ends the run, and a later sweep takes up from the marks already there.
void Sweeper::tend(core::Category category, const std::string& id) {
    const Path path = game_path(category, id);
    auto current = m_tree.get(path);
    if (!current.ok() || !current->value.is_object()) return;
    Json node = std::move(current->value);
    std::string etag = std::move(current->etag);
    const std::int64_t now = m_clock.now_ms();
    // Worked out again from the fresh node; what look_at() found may no longer hold.
    const int winner = decide_winner(node, category, now);

    if (winner == core::k_winner_undecided) {
        // A rematch can only be asked for once the game is over; an early request is dropped
        // rather than kept for later.
        Json updates = drop_requests(
            node, [](const Side&) { return true; }, category);
        if (!updates.empty()) {
            std::fprintf(stderr, "MATCH: dropping a rematch request on the unfinished game %s\n",
                         id.c_str());
            log_cleanup(m_tree.patch(path, std::move(updates), etag),
                        "dropping an early rematch request on", path);
        }
        return;
    }

    // Set once, so the time stays that of the first sweep to find the game decided.
    if (!node.contains("decidedAt")) {
        auto marked = m_tree.patch(path, Json{{"decidedAt", now}, {"status", 2}}, etag);
        if (!marked.ok() || !marked->applied) return log_cleanup(marked, "marking decided", path);
        // Mirrored by hand because the rest of the run, including the copy that move() puts in
        // ended_games, works from this `node`.
        node["decidedAt"] = now;
        node["status"] = 2;
        etag = marked->current.etag;
    }
    // What the watch may have missed (a stream that dropped): the writer of the text as it is.
    if (node.contains("winner") && !note_writer(path, node, etag, text_of(node, "winner"), now))
        return;
    // Before the move, so that a rematch claimed now is part of the node that goes to ended_games
    // and a request still waiting can hold the move back.
    if (!rematch(category, id, node, etag)) return;
    if (due_to_move(node, now)) move(category, id, node, etag, winner, now);
}

// Puts the game in ended_games with the winner the sweeper worked out. The players' text does not
// decide it: a text that differs or cannot be read is logged and kept as "reportedWinner", while
// "winner" becomes the computed number.
void Sweeper::move(core::Category category, const std::string& id, const Json& node,
                   const std::string& etag, int winner, std::int64_t now) {
    Json ended = node;
    if (auto reported = reported_winner(node); node.contains("winner")) {
        if (!reported || *reported != winner) {
            std::fprintf(stderr,
                         "MATCH: game %s reports winner \"%s\" but its player nodes give %d\n",
                         id.c_str(), text_of(node, "winner").c_str(), winner);
        }
        ended["reportedWinner"] = node["winner"];
    }
    ended["winner"] = winner;
    ended["endedAt"] = now;
    // One write: the game is never gone from both places nor in both, and both players'
    // records say it ended. A player write in between makes it fail, and the next sweep moves
    // the game as it is then.
    const Path path = game_path(category, id);
    Change change;
    change.require(path, etag);
    // ended_games has no category level, unlike games/, so the game id alone must find the game
    // there.
    change.set({"ended_games", id}, std::move(ended));
    change.set(path, nullptr);
    for (std::string_view key : k_sides) {
        change.record(text_of(node.value(std::string(key), Json()), "uid"), id,
                      record::ended(category, winner, now));
    }
    // Each player's recent opponents name the other, with this game.
    const Side host = read_side(node.value(std::string(core::k_host_key), Json()), category);
    const Side client = read_side(node.value(std::string(core::k_client_key), Json()), category);
    // The two entries are made together, so one unlisted player is enough to leave out both:
    // otherwise the other's list would name the unlisted one.
    if (!m_unlisted || (!m_unlisted(host.uid) && !m_unlisted(client.uid)))
        record_opponents(m_tree, change, Opponent{host.uid, host.name, host.photo, host.trophy},
                         Opponent{client.uid, client.name, client.photo, client.trophy},
                         category_key(category), id, now);
    // A request still open goes with the game (only at its expiry can one be left).
    if (node.contains("rematchAsked") && !node.contains("next"))
        record_withdrawn(change, category, id, node, now);
    auto moved = change.commit(m_tree);
    // If the write was refused the game is still in games/, and nobody is told anything.
    if (!moved.ok() || !moved->applied) return log_cleanup(moved, "moving the game", path);
    // Its asker is told that nobody answered.
    if (pending_offer(node)) tell_expired(category, id, node);
}

bool Sweeper::rematch(core::Category category, const std::string& id, Json& node,
                      std::string& etag) {
    const Path path = game_path(category, id);
    // Once "next" is there the terms of the rematch are fixed, and later requests change nothing.
    // What is left is to create the game if whoever claimed it did not get that far.
    if (node.contains("next")) {
        auto paired = paired_from_json(category, node["next"]);
        if (!paired) return true;
        auto ended = m_tree.get({"ended_games", paired->id});
        // If the rematch has already been played and moved, creating it would bring it back to
        // life. When the tree cannot tell, nothing is created in this pass.
        if (!ended.ok() || !ended->value.is_null()) return true;
        create_rematch(*paired);
        return true;
    }

    Json bad = drop_requests(
        node, [&](const Side& s) { return !usable_rematch_puzzle(category, *s.rematch_puzzle); },
        category);
    if (!bad.empty()) {
        std::fprintf(stderr, "MATCH: dropping an unusable rematch code on game %s\n", id.c_str());
        log_cleanup(m_tree.patch(path, std::move(bad), etag),
                    "dropping an unusable rematch code on", path);
        // False even when the patch went through: `node` and `etag` still show the dropped code,
        // so the offer and the move wait for a fresh read.
        return false;
    }
    const Side host = read_side(node.value(std::string(core::k_host_key), Json()), category);
    const Side client = read_side(node.value(std::string(core::k_client_key), Json()), category);
    if (host.rematch_puzzle && client.rematch_puzzle) {
        PairedGame paired;
        paired.rematch = next_rematch(node);
        paired.id = core::make_rematch_game_id(id, paired.rematch);
        paired.category = category;
        // The life of the rematch runs from the claim, by default one day (86400 s), and is stored
        // in "next". A game created late from that claim keeps this expiry.
        paired.expiry_ms = core::get_epoch_time(m_clock, m_options.expiry_s);
        paired.host = Player{host.uid, host.name, host.photo, host.trophy, {}};
        paired.client = Player{client.uid, client.name, client.photo, client.trophy, {}};
        // The game id itself settles which uid is host, so the host must match it and the client
        // must not. If they do not fit, no rematch is made, but true lets the old game still be
        // moved.
        if (host.uid.empty() || client.uid.empty() || !core::is_p1_host(paired.id, host.uid) ||
            core::is_p1_host(paired.id, client.uid)) {
            std::fprintf(stderr,
                         "MATCH: game %s cannot have a rematch: its players do not fit its id\n",
                         id.c_str());
            return true;
        }
        if (category.gameType == core::k_type_common) {
            // Both players of a Common game break one and the same code. It is drawn before the
            // claim, so whichever sweeper creates the game from "next" uses that code and not a
            // new one.
            paired.host_puzzle = paired.client_puzzle = m_dice.code(category);
        } else {
            // Each side breaks the code the other side set for it.
            paired.host_puzzle = *client.rematch_puzzle;
            paired.client_puzzle = *host.rematch_puzzle;
        }
        // The conditional write picks one sweeper: another that read the same etag is refused and
        // stops with false.
        auto claimed = m_tree.patch(path, Json{{"next", paired_json(paired)}}, etag);
        if (!claimed.ok() || !claimed->applied) {
            log_cleanup(claimed, "claiming the rematch of", path);
            return false;
        }
        node["next"] = paired_json(paired);
        etag = claimed->current.etag;
        // The outcome is not checked here. If creating fails, "next" remains and the branch at the
        // top of this method tries again on a later sweep.
        create_rematch(paired);
        return true;
    }
    // Exactly one side asks. With no request on either side there is nothing to do and the game
    // may go on to the move.
    if (host.rematch_puzzle.has_value() != client.rematch_puzzle.has_value()) {
        const bool host_asks = host.rematch_puzzle.has_value();
        return offer(category, id, node, etag,
                     std::string(host_asks ? core::k_host_key : core::k_client_key),
                     host_asks ? host : client, host_asks ? client : host);
    }
    return true;
}

bool Sweeper::offer(core::Category category, const std::string& id, Json& node, std::string& etag,
                    const std::string& asker_key, const Side& asker, const Side& other) {
    const Path path = game_path(category, id);
    const std::int64_t now = m_clock.now_ms();
    // True only when this same side has already been offered. If the request now comes from the
    // other side, the mark does not match and a new offer is made below.
    if (text_of(node, "rematchAsked") == asker_key && node.contains("rematchAskedAt")) {
        // Asked at 1000000 with a window of 600000, the request still waits at 1599999 and is
        // withdrawn at 1600000. A mark that is no number reads as `now`, so it does not count as
        // lapsed.
        if (now < field_number(node, "rematchAskedAt", now) + m_options.rematch_window_ms)
            return true;
        // Nobody accepted in time: the request is withdrawn, so a late acceptance asks anew,
        // and the asker is told once, by whoever withdrew it.
        Change change;
        change.require(path, etag);
        // The path of a game has three parts, and these name single fields below it. Request and
        // marks go in one write with the records, so no request is left without its mark.
        change.set({path[0], path[1], path[2], asker_key, "rematchPuzzle"}, nullptr);
        change.set({path[0], path[1], path[2], "rematchAsked"}, nullptr);
        change.set({path[0], path[1], path[2], "rematchAskedAt"}, nullptr);
        record_withdrawn(change, category, id, node, now);
        auto withdrawn = change.commit(m_tree);
        if (!withdrawn.ok() || !withdrawn->applied) {
            log_cleanup(withdrawn, "withdrawing the unanswered rematch request of", path);
            return false;
        }
        // Must come before the erasures below: it finds the asker through "rematchAsked" in
        // `node`.
        tell_expired(category, id, node);
        // With the request gone from the local copy too, tend() no longer sees it as waiting and
        // may move the game in this same pass.
        node[asker_key].erase("rematchPuzzle");
        node.erase("rematchAsked");
        node.erase("rematchAskedAt");
        etag = withdrawn->current.etag;
        return true;
    }
    // Marked once per asker; both players' records say who waits and who is asked.
    const std::int64_t lapses = now + m_options.rematch_window_ms;
    const std::string next_id = rematch_id(id, node);
    Change change;
    change.require(path, etag);
    change.set({path[0], path[1], path[2], "rematchAsked"}, asker_key);
    change.set({path[0], path[1], path[2], "rematchAskedAt"}, now);
    change.record(
        asker.uid, next_id,
        record::waiting(category, lapses,
                        rematch_waiting_answer(category, id, node, asker_key, asker, other, lapses),
                        now, id));
    change.record(other.uid, next_id, record::offered(category, id, asker, lapses, now));
    auto marked = change.commit(m_tree);
    // If another write came first, neither mark nor records are stored and no push is sent; the
    // next sweep starts the offer over.
    if (!marked.ok() || !marked->applied) {
        log_cleanup(marked, "marking the rematch request of", path);
        return false;
    }
    node["rematchAsked"] = asker_key;
    node["rematchAskedAt"] = now;
    etag = marked->current.etag;
    const std::string text =
        (asker.name.empty() ? std::string("Your opponent") : asker.name) + " wants a rematch";
    Json data = rematch_push(protocol::k_push_rematch_offered, category, id, node, asker);
    data[std::string(protocol::k_answer_name)] = asker.name;
    data[std::string(protocol::k_answer_photo)] = asker.photo;
    data[std::string(protocol::k_answer_trophy)] = std::to_string(asker.trophy);
    data[std::string(protocol::k_answer_message)] = text;
    // Sent after the write, so the record is there by the time the player hears of it, and the
    // mark keeps later sweeps from offering the same request again.
    m_notifier.send(other.uid, data, Json{{"title", "Rematch?"}, {"body", text}});
    return true;
}

void Sweeper::tell_expired(core::Category category, const std::string& id, const Json& node) {
    const std::string key = text_of(node, "rematchAsked");
    // With no mark, or one that names neither side, no offer was made that could have expired, so
    // there is nobody to tell.
    if (key != core::k_host_key && key != core::k_client_key) return;
    const Side asker = read_side(node.value(key, Json()), category);
    if (asker.uid.empty()) return;
    const std::string text = "Your opponent did not accept your rematch request";
    Json data = rematch_push(protocol::k_push_rematch_expired, category, id, node, asker);
    data[std::string(protocol::k_answer_message)] = text;
    m_notifier.send(asker.uid, data, Json{{"title", "Rematch"}, {"body", text}});
}

void Sweeper::create_rematch(const PairedGame& paired) {
    const Path path = game_path(paired.category, paired.id);
    auto there = m_tree.get(path);
    // A game already at this path is left as it is, whoever made it; its players may have begun to
    // play.
    if (!there.ok() || !there->value.is_null()) return;
    // The game where none is yet, with both players' records: whoever makes it tells them.
    const std::int64_t now = m_clock.now_ms();
    Change change;
    // The etag is that of the empty place, so the write goes through only while no game is there.
    // Two sweepers that both found it empty cannot both create the game.
    change.require(path, there->etag);
    change.set(path, new_game_node(paired));
    record_playing(change, paired, now);
    auto created = change.commit(m_tree);
    if (!created.ok()) return log_cleanup(created, "creating the rematch", path);
    // Not applied without an error means another got there first, and telling the players is then
    // up to that one.
    if (created->applied) start_rematch(paired);
}

void Sweeper::start_rematch(const PairedGame& paired) {
    // Each player gets an answer built for their own uid, since the two sides differ in what they
    // are to see of the same game.
    m_notifier.send(paired.host.uid, joined_answer(paired, paired.host.uid, true));
    m_notifier.send(paired.client.uid, joined_answer(paired, paired.client.uid, true));
}

}  // namespace tavrik::server::match
