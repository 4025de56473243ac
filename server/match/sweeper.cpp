// Deciding, rematching and moving finished games.
#include "server/match/sweeper.h"

#include <cstdio>

#include "core/codes.h"
#include "core/number.h"
#include "core/scoring.h"

namespace tavrik::server::match {

namespace {

constexpr std::string_view k_sides[] = {core::k_host_key, core::k_client_key};

// The patch that withdraws the rematch requests `drop` says of, {} when none.
Json drop_requests(const Json& node, const std::function<bool(const Side&)>& drop,
                   core::Category category) {
    Json updates = Json::object();
    for (std::string_view key : k_sides) {
        const Side side = read_side(node.value(std::string(key), Json()), category);
        if (side.rematch_puzzle && drop(side))
            updates[std::string(key) + "/rematchPuzzle"] = nullptr;
    }
    return updates;
}

}  // namespace

bool usable_rematch_puzzle(core::Category category, const std::string& text) {
    if (category.gameType == core::k_type_common) return !text.empty();
    return core::parse_code(text, category.colorNum, core::get_total_color(category.colorNum)).ok();
}

Json paired_json(const PairedGame& paired) {
    return Json{{"id", paired.id},
                {"rematch", paired.rematch},
                {"expiry", paired.expiry_ms},
                {"host", player_json(paired.host)},
                {"client", player_json(paired.client)},
                {"puzzle1", paired.host_puzzle},
                {"puzzle2", paired.client_puzzle}};
}

std::optional<PairedGame> paired_from_json(core::Category category, const Json& j) {
    if (!j.is_object()) return std::nullopt;
    PairedGame paired;
    paired.id = text_of(j, "id");
    paired.category = category;
    paired.rematch = core::clamp_to_int(field_number(j, "rematch", 0));
    paired.expiry_ms = field_number(j, "expiry", 0);
    paired.host = player_of(j.value("host", Json()));
    paired.client = player_of(j.value("client", Json()));
    paired.host_puzzle = text_of(j, "puzzle1");
    paired.client_puzzle = text_of(j, "puzzle2");
    if (paired.id.empty() || paired.host.uid.empty() || paired.client.uid.empty())
        return std::nullopt;
    return paired;
}

Sweeper::Sweeper(SyncTree& tree, Notifier& notifier, Dice& dice, const core::Clock& clock,
                 SweepOptions options)
    : m_tree(tree), m_notifier(notifier), m_dice(dice), m_clock(clock), m_options(options) {}

void Sweeper::sweep(const std::function<void(const GameSeen&)>& visit) {
    auto all = m_tree.get({"games"});
    if (!all.ok()) {
        std::fprintf(stderr, "MATCH: cannot read the games: %s\n", all.error().message.c_str());
        return;
    }
    if (!all->value.is_object()) return;
    for (const auto& [key, games] : all->value.items()) {
        auto category = core::parse_category(key);
        if (!category.ok() || category->gameType == core::k_type_classic || !games.is_object())
            continue;
        for (const auto& [id, node] : games.items()) {
            if (!node.is_object()) continue;  // not a game node; players cannot write one
            const int winner = decide_winner(node, category.value(), m_clock.now_ms());
            if (visit) visit(GameSeen{category.value(), id, node, winner});
            const bool asks = !drop_requests(
                                   node, [](const Side&) { return true; }, category.value())
                                   .empty();
            if (winner != core::k_winner_undecided || asks) tend(category.value(), id);
        }
    }
}

void Sweeper::tend(core::Category category, const std::string& id) {
    const Path path = game_path(category, id);
    auto current = m_tree.get(path);
    if (!current.ok() || !current->value.is_object()) return;
    Json node = std::move(current->value);
    std::string etag = std::move(current->etag);
    const std::int64_t now = m_clock.now_ms();
    const int winner = decide_winner(node, category, now);

    if (winner == core::k_winner_undecided) {
        // A rematch can only be asked for once the game is over; an early request is dropped
        // rather than kept for later.
        Json updates = drop_requests(
            node, [](const Side&) { return true; }, category);
        if (!updates.empty()) {
            std::fprintf(stderr, "MATCH: dropping a rematch request on the unfinished game %s\n",
                         id.c_str());
            (void)m_tree.patch(path, std::move(updates), etag);
        }
        return;
    }

    std::int64_t decided_at = field_number(node, "decidedAt", -1);
    if (decided_at < 0) {
        auto marked = m_tree.patch(path, Json{{"decidedAt", now}, {"status", 2}}, etag);
        if (!marked.ok() || !marked->applied) return;
        node["decidedAt"] = decided_at = now;
        node["status"] = 2;
        etag = marked->current.etag;
    }
    if (!rematch(category, id, node, etag)) return;
    if (now < decided_at + m_options.rematch_window_ms) return;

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
    // The ended node first: a game is never gone from both places. A player write between the
    // two makes the removal fail, and the next sweep moves the game as it is then.
    auto stored = m_tree.put({"ended_games", id}, std::move(ended));
    if (!stored.ok()) return;
    (void)m_tree.remove(path, etag);
}

bool Sweeper::rematch(core::Category category, const std::string& id, Json& node,
                      std::string& etag) {
    const Path path = game_path(category, id);
    if (node.contains("next")) {
        auto paired = paired_from_json(category, node["next"]);
        if (!paired) return true;
        auto ended = m_tree.get({"ended_games", paired->id});
        if (!ended.ok() || !ended->value.is_null()) return true;
        auto created = m_tree.create(game_path(category, paired->id), new_game_node(*paired));
        if (created.ok() && created->applied) start_rematch(*paired);
        return true;
    }

    Json bad = drop_requests(
        node, [&](const Side& s) { return !usable_rematch_puzzle(category, *s.rematch_puzzle); },
        category);
    if (!bad.empty()) {
        std::fprintf(stderr, "MATCH: dropping an unusable rematch code on game %s\n", id.c_str());
        (void)m_tree.patch(path, std::move(bad), etag);
        return false;
    }
    const Side host = read_side(node.value(std::string(core::k_host_key), Json()), category);
    const Side client = read_side(node.value(std::string(core::k_client_key), Json()), category);
    if (host.rematch_puzzle && client.rematch_puzzle) {
        PairedGame paired;
        // A stored rematch number out of all reason is read as 0 rather than overflowing.
        const std::int64_t previous = field_number(node, "rematch", 0);
        paired.rematch = (previous >= 0 && previous < 1000000 ? static_cast<int>(previous) : 0) + 1;
        paired.id = core::make_rematch_game_id(id, paired.rematch);
        paired.category = category;
        paired.expiry_ms = core::get_epoch_time(m_clock, m_options.expiry_s);
        paired.host = Player{host.uid, host.name, host.photo, host.trophy, {}};
        paired.client = Player{client.uid, client.name, client.photo, client.trophy, {}};
        if (host.uid.empty() || client.uid.empty() || !core::is_p1_host(paired.id, host.uid) ||
            core::is_p1_host(paired.id, client.uid)) {
            std::fprintf(stderr,
                         "MATCH: game %s cannot have a rematch: its players do not fit its id\n",
                         id.c_str());
            return true;
        }
        if (category.gameType == core::k_type_common) {
            paired.host_puzzle = paired.client_puzzle = m_dice.code(category);
        } else {
            // Each side breaks the code the other side set for it.
            paired.host_puzzle = *client.rematch_puzzle;
            paired.client_puzzle = *host.rematch_puzzle;
        }
        auto claimed = m_tree.patch(path, Json{{"next", paired_json(paired)}}, etag);
        if (!claimed.ok() || !claimed->applied) return false;
        node["next"] = paired_json(paired);
        etag = claimed->current.etag;
        auto created = m_tree.create(game_path(category, paired.id), new_game_node(paired));
        if (created.ok() && created->applied) start_rematch(paired);
        return true;
    }
    if (host.rematch_puzzle.has_value() != client.rematch_puzzle.has_value()) {
        const bool host_asks = host.rematch_puzzle.has_value();
        const std::string asker_key(host_asks ? core::k_host_key : core::k_client_key);
        if (text_of(node, "rematchAsked") == asker_key) return true;
        auto marked = m_tree.patch(path, Json{{"rematchAsked", asker_key}}, etag);
        if (!marked.ok() || !marked->applied) return false;
        node["rematchAsked"] = asker_key;
        etag = marked->current.etag;
        const Side& asker = host_asks ? host : client;
        const Side& other = host_asks ? client : host;
        const std::string text =
            (asker.name.empty() ? std::string("Your opponent") : asker.name) + " wants a rematch";
        // No "game" key: a match message would end a search the other player may be in.
        m_notifier.send(other.uid, Json{{"uid", asker.uid}, {"message", text}},
                        Json{{"title", "Rematch?"}, {"body", text}});
    }
    return true;
}

void Sweeper::start_rematch(const PairedGame& paired) {
    m_notifier.send(paired.host.uid, joined_answer(paired, paired.host.uid, true));
    m_notifier.send(paired.client.uid, joined_answer(paired, paired.client.uid, true));
}

}  // namespace tavrik::server::match
