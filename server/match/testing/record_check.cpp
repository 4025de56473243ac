// The players' records checked against the tree they describe.
#include "server/match/testing/record_check.h"

#include <initializer_list>

#include "core/game_types.h"

namespace tavrik::server::match::testing {

using nlohmann::json;

namespace {

// Walks down from `tree` one key at a time and gives up with nullptr as soon as a level is not an
// object or lacks the key, so callers may ask for a deep path without testing its parents. The
// result points into the tree itself and holds only while that tree is unchanged.
const json* at(const json& tree, std::initializer_list<std::string> keys) {
    const json* node = &tree;
    for (const std::string& k : keys) {
        if (!node->is_object()) return nullptr;
        auto it = node->find(k);
        if (it == node->end()) return nullptr;
        node = &*it;
    }
    return node;
}

// A null node, a node that is not an object, a missing key and a value that is not a string all
// read as "", so the checks below treat an absent field and an empty one alike.
std::string text(const json* node, const char* key) {
    if (!node || !node->is_object()) return {};
    auto it = node->find(key);
    return it != node->end() && it->is_string() ? it->get<std::string>() : std::string();
}

// "p1" or "p2" for the player of `game` whose uid is `uid`, "" for neither.
std::string key_of(const json* game, const std::string& uid) {
    for (const char* key : {"p1", "p2"}) {
        // An empty uid must match neither side, or it would equal the "" read from a side that has
        // no uid. `game` is dereferenced here, so callers test it for null first.
        if (!uid.empty() && text(at(*game, {key}), "uid") == uid) return key;
    }
    return {};
}

// The id the next rematch of the game node `game` (id `id`) would have.
std::string next_rematch_id(const std::string& id, const json* game) {
    const json* n = at(*game, {"rematch"});
    // A missing or non-integer counter counts as 0: the first rematch gets number 1, and a game
    // whose counter is 2 gives number 3.
    const int previous = n && n->is_number_integer() ? n->get<int>() : 0;
    return core::make_rematch_game_id(id, previous + 1);
}

// Whether some waiting-list entry of `category` holds the game `id`.
bool queued(const json& tree, const std::string& category, const std::string& id) {
    const json* entries = at(tree, {"match_queue", category});
    if (!entries || !entries->is_object()) return false;
    for (const auto& [uid, e] : entries->items()) {
        if (text(&e, "game") == id) return true;
    }
    return false;
}

// Gathers the disagreements of one tree in two passes. The first starts from the records and finds
// those with nothing behind them; the second starts from the tree and finds nodes whose record is
// missing or stale, which the first cannot see. It keeps a reference to the tree, so it must not
// outlive it.
class Checker {
public:
    explicit Checker(const json& tree) : m_tree(tree) {}

    std::string run() {
        entries_against_tree();
        tree_against_entries();
        return m_out;
    }

private:
    void say(const std::string& line) { m_out += line + "\n"; }

    // Gives "" when there is no record, which differs from every state wanted below, so a missing
    // record is reported like a wrong one.
    std::string state_of(const std::string& uid, const std::string& id) {
        return text(at(m_tree, {"players", uid, id}), "state");
    }

    void entries_against_tree() {
        const json* players = at(m_tree, {"players"});
        if (!players || !players->is_object()) return;
        for (const auto& [uid, record] : players->items()) {
            for (const auto& [id, e] : record.items()) check_entry(uid, id, e);
        }
    }

    // Each state has its own claim about the tree, and the first matching branch decides which is
    // tested. "waiting" has two meanings: without rematchOf it is a challenge in the waiting list,
    // with rematchOf it is a rematch request made by this player.
    void check_entry(const std::string& uid, const std::string& id, const json& e) {
        const std::string where = "players/" + uid + "/" + id + " (" + e.dump() + "): ";
        const std::string category = text(&e, "category");
        const std::string state = text(&e, "state");
        const std::string of = text(&e, "rematchOf");
        const json* game = at(m_tree, {"games", category, id});
        // Null both for a record that is no rematch and for a rematch whose finished game is no
        // longer under games/.
        const json* finished = of.empty() ? nullptr : at(m_tree, {"games", category, of});
        const bool ended = at(m_tree, {"ended_games", id}) != nullptr;
        if (state == "waiting" && of.empty()) {
            // The list is keyed by uid, so a player has one entry per category; its game id must
            // be compared too, as the entry may belong to another challenge.
            const json* entry = at(m_tree, {"match_queue", category, uid});
            if (text(entry, "game") != id || text(entry, "state") != "waiting")
                say(where + "waiting, but no such waiting entry");
        } else if (state == "waiting" || state == "offered") {
            // The side named in rematchAsked must be "waiting" and the other "offered". With
            // rematchAsked "p1", a p1 record saying "offered" gives asked == mine but asker false,
            // and is reported.
            const std::string mine = finished ? key_of(finished, uid) : "";
            const std::string asked = text(finished, "rematchAsked");
            const bool asker = state == "waiting";
            if (!finished || mine.empty() || asked.empty() || (asked == mine) != asker)
                say(where + state + ", but the finished game holds no such request");
            if (game) say(where + state + ", but the rematch is made");
        } else if (state == "playing") {
            if (!game || key_of(game, uid).empty()) say(where + "playing, but not in that game");
        } else if (state == "ended") {
            // An ended game must be in ended_games and gone from games; being in both or in
            // neither is a disagreement.
            if (!ended || game) say(where + "ended, but the game has not moved");
        } else if (state == "replaced") {
            // The game named in `by` may itself have ended since, so either place will do.
            const std::string by = text(&e, "by");
            if (queued(m_tree, category, id)) say(where + "replaced, but still waiting");
            if (!at(m_tree, {"games", category, by}) && !at(m_tree, {"ended_games", by}))
                say(where + "replaced by a game that is nowhere");
        } else if (state == "withdrawn") {
            if (queued(m_tree, category, id) || game) say(where + "withdrawn, but still there");
            // The mark only contradicts this record while the next rematch would still get this
            // very id. Once the counter has gone from 0 to 1, the next id carries number 2, and a
            // mark then belongs to a later request.
            if (finished && !text(finished, "rematchAsked").empty() &&
                next_rematch_id(of, finished) == id)
                say(where + "withdrawn, but the request is still marked");
        } else {
            say(where + "an unknown state");
        }
    }

    void tree_against_entries() {
        if (const json* queue = at(m_tree, {"match_queue"}); queue && queue->is_object()) {
            for (const auto& [category, entries] : queue->items()) {
                for (const auto& [uid, e] : entries.items()) {
                    const std::string id = text(&e, "game");
                    // Entries in any other state are passed over; only a waiting one promises a
                    // waiting record.
                    if (text(&e, "state") == "waiting" && state_of(uid, id) != "waiting")
                        say("match_queue/" + category + "/" + uid + " waits in " + id +
                            ", but its record says \"" + state_of(uid, id) + "\"");
                }
            }
        }
        if (const json* games = at(m_tree, {"games"}); games && games->is_object()) {
            for (const auto& [category, list] : games->items()) {
                for (const auto& [id, node] : list.items()) check_game(category, id, node);
            }
        }
        if (const json* ended = at(m_tree, {"ended_games"}); ended && ended->is_object()) {
            for (const auto& [id, node] : ended->items()) {
                for (const char* key : {"p1", "p2"}) {
                    // ended_games has no category level, so the id alone leads to the node and to
                    // both players' records.
                    const std::string uid = text(at(node, {key}), "uid");
                    if (state_of(uid, id) != "ended")
                        say("ended_games/" + id + ": the record of " + uid + " says \"" +
                            state_of(uid, id) + "\"");
                }
            }
        }
    }

    // Both sides of a game under games/ must have a "playing" record, even while a rematch of it
    // is being asked for, because the request has a record of its own under the rematch's id.
    void check_game(const std::string& category, const std::string& id, const json& node) {
        for (const char* key : {"p1", "p2"}) {
            const std::string uid = text(at(node, {key}), "uid");
            if (state_of(uid, id) != "playing")
                say("games/" + category + "/" + id + ": the record of " + uid + " says \"" +
                    state_of(uid, id) + "\"");
        }
        const std::string asked = text(&node, "rematchAsked");
        // Without a request, or once the node has "next", there are no request records to compare.
        if (asked.empty() || node.contains("next")) return;
        const std::string rematch = next_rematch_id(id, &node);
        for (const char* key : {"p1", "p2"}) {
            const std::string uid = text(at(node, {key}), "uid");
            // The same rule as in check_entry, read from the game's side: with rematchAsked "p2",
            // p2 must be "waiting" and p1 "offered" under the rematch's id.
            const std::string want = asked == key ? "waiting" : "offered";
            if (state_of(uid, rematch) != want)
                say("games/" + category + "/" + id + " holds a rematch request: the record of " +
                    uid + " for " + rematch + " says \"" + state_of(uid, rematch) + "\"");
        }
    }

    const json& m_tree;
    std::string m_out;
};

}  // namespace

std::string record_disagreements(const json& tree) {
    return Checker(tree).run();
}

}  // namespace tavrik::server::match::testing
