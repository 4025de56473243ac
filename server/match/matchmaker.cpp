// Pairing through the waiting list: conditional writes on the category and on each entry.
#include "server/match/matchmaker.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "protocol/match.h"
#include "protocol/path.h"
#include "server/match/player_record.h"

namespace tavrik::server::match {

namespace {

// Rereads of a changed category that follow at once, before pauses begin.
constexpr int k_free_retries = 4;

Path queue_path(core::Category c) {
    return {std::string(protocol::k_match_queue), category_key(c)};
}

Path entry_path(core::Category c, const std::string& uid) {
    return {std::string(protocol::k_match_queue), category_key(c), uid};
}

Answer error_answer(int status, const std::string& message) {
    return Answer{status, Json{{"error", message}}};
}

// Rereads of a category per pass in which waiting players are paired with each other.
constexpr int k_pair_rounds = 8;

// The game made of `host_entry` (a waiting entry) joined by `client` at `now`.
PairedGame pairing_of(core::Category category, const Json& host_entry, const Player& client,
                      std::int64_t now, std::int64_t expiry_s) {
    // The game keeps the id its host chose when it began to wait, so the id still contains the
    // host's uid. Its life is counted from the pairing, not from the host's wait: the default
    // expiry_s of 86400 puts expiry_ms 86,400,000 ms after `now`.
    PairedGame paired;
    paired.id = text_of(host_entry, "game");
    paired.category = category;
    paired.expiry_ms = now + expiry_s * 1000;
    paired.host = player_of(host_entry);
    paired.client = client;
    deal_codes(paired);
    return paired;
}

// Looks at the state alone, so expired entries count too. tend_queue uses the number just to skip
// pairing where fewer than two wait; waiting_pair does the exact filtering.
std::size_t count_waiting(const Json& entries) {
    std::size_t n = 0;
    if (!entries.is_object()) return n;
    for (const auto& e : entries) n += text_of(e, "state") == "waiting" ? 1 : 0;
    return n;
}

}  // namespace

std::optional<PairedGame> paired_of_joined(core::Category category, const Json& entry) {
    if (text_of(entry, "state") != "joined" || !entry.contains("client")) return std::nullopt;
    PairedGame paired;
    paired.id = text_of(entry, "game");
    paired.category = category;
    // The end of the game was fixed when the entry was joined, so it is read from the entry
    // instead of being counted anew from the present time.
    paired.expiry_ms = field_number(entry, "gameExpiry", 0);
    paired.host = player_of(entry);
    paired.client = player_of(entry["client"]);
    paired.replaced_challenge = text_of(entry, "replaces");
    if (paired.id.empty() || paired.host.uid.empty() || paired.client.uid.empty())
        return std::nullopt;
    deal_codes(paired);
    return paired;
}

Matchmaker::Matchmaker(SyncTree& tree, Notifier& notifier, Dice& dice, const core::Clock& clock,
                       PairingOptions options)
    : m_tree(tree), m_notifier(notifier), m_dice(dice), m_clock(clock), m_options(options) {}

// The one test of whether an entry may be taken, shared by candidates() and waiting_pair(), so
// requests and queue tending agree on it. The uid inside the entry has to match the key it is
// stored under.
std::optional<Matchmaker::Open> Matchmaker::open_entry(const std::string& uid, const Json& e,
                                                       std::int64_t now) const {
    if (text_of(e, "state") != "waiting" || text_of(e, "uid") != uid) return std::nullopt;
    Open open{uid, text_of(e, "game"), field_number(e, "trophy", 0), field_number(e, "since", now)};
    // Host and client are told apart by whose uid the game id contains.
    if (!core::is_p1_host(open.game, uid)) return std::nullopt;
    // An entry about to expire is left alone: its host will soon be told the game expired.
    const std::int64_t margin = std::min<std::int64_t>(60000, m_options.expiry_s * 100);
    // The margin is a tenth of an entry's life but at most a minute: an expiry_s of 86400 gives
    // 60000 ms, and 300 gives 30000 ms. An entry with exactly the margin left is already refused.
    if (field_number(e, "expiry", 0) - now <= margin) return std::nullopt;
    return open;
}

std::int64_t Matchmaker::band(std::int64_t since, std::int64_t now) const {
    // Whole seconds count, and a `since` ahead of `now` counts as no wait. With the default
    // options a wait of 5.9 s gives 100 + 10 * 5 = 150, and band_max is reached after 9990 s.
    const std::int64_t waited_s = std::max<std::int64_t>(0, now - since) / 1000;
    return std::min(m_options.band_max, m_options.band + m_options.band_per_s * waited_s);
}

std::vector<Matchmaker::Candidate> Matchmaker::candidates(const Json& entries,
                                                          const Player& requester,
                                                          std::int64_t now) const {
    std::vector<Candidate> out;
    if (!entries.is_object()) return out;
    for (const auto& [uid, e] : entries.items()) {
        if (uid == requester.uid) continue;
        auto open = open_entry(uid, e, now);
        // A game id that also contains the requester's uid is passed over, since is_p1_host would
        // then take the requester for the host as well.
        if (!open || core::is_p1_host(open->game, requester.uid)) continue;
        const std::int64_t distance = std::llabs(open->trophy - requester.trophy);
        // The band is that of the waiting host, as the requester has not waited yet. A host with
        // 1000 trophies and a band of 150 accepts requesters from 850 to 1150, both ends included.
        if (distance > band(open->since, now)) continue;
        out.push_back(Candidate{uid, distance, open->since});
    }
    // Closest trophies come first, then the longest wait. The uid settles what is left, and as
    // uids are the object's keys no two candidates compare equal, so the same entries give the
    // same order.
    std::sort(out.begin(), out.end(), [](const Candidate& a, const Candidate& b) {
        if (a.distance != b.distance) return a.distance < b.distance;
        if (a.since != b.since) return a.since < b.since;
        return a.uid < b.uid;
    });
    return out;
}

std::optional<std::pair<std::string, std::string>> Matchmaker::waiting_pair(
    const Json& entries, std::int64_t now) const {
    std::vector<Open> open;
    if (!entries.is_object()) return std::nullopt;
    for (const auto& [uid, e] : entries.items()) {
        if (auto o = open_entry(uid, e, now)) open.push_back(std::move(*o));
    }
    // The order carries the rule for who hosts: the loops below take the client from behind the
    // host, so the earlier `since` hosts and each pair is looked at once.
    std::sort(open.begin(), open.end(), [](const Open& a, const Open& b) {
        return a.since != b.since ? a.since < b.since : a.uid < b.uid;
    });
    // The longest waiting player hosts, with the closest trophies its band reaches; its band is
    // the wider of the two, as it has waited longer.
    for (std::size_t i = 0; i < open.size(); ++i) {
        const Open* best = nullptr;
        std::int64_t best_distance = 0;
        // For a host with 1000 trophies and a band of 350, a player with 1300 is best at first,
        // then one with 1200 replaces it. A later one with 800 is just as far away and is skipped,
        // so equal distances go to the longer wait.
        for (std::size_t j = i + 1; j < open.size(); ++j) {
            if (core::is_p1_host(open[i].game, open[j].uid)) continue;
            const std::int64_t distance = std::llabs(open[i].trophy - open[j].trophy);
            if (distance > band(open[i].since, now) || (best && distance >= best_distance))
                continue;
            best = &open[j];
            best_distance = distance;
        }
        if (best) return std::make_pair(open[i].uid, best->uid);
    }
    return std::nullopt;
}

void Matchmaker::find_match(Player requester, core::Category category, Seal seal, Done done) {
    // Without rounds the request is decided on the calling thread, and `done` has run by the time
    // this returns.
    if (m_options.round_size <= 1) return done(find_match_alone(requester, category, seal));
    const std::string key = category_key(category);
    std::unique_lock lock(m_rounds_mutex);
    // This reference outlives the unlocks below: std::map does not move its elements when others
    // are inserted, and the class erases none. Erasing idle categories would need care for a
    // thread still in this loop.
    Rounds& rounds = m_rounds[key];
    rounds.waiting.push_back(Asked{std::move(requester), std::move(seal), std::move(done), {}});
    if (rounds.busy) return;  // the thread running this category's rounds takes it
    rounds.busy = true;
    while (!rounds.waiting.empty()) {
        std::vector<Asked> batch;
        // Requests leave in order of arrival, at most round_size at a time: 150 waiting with a
        // round_size of 64 go out as 64, 64 and 22, if no more arrive meanwhile.
        while (!rounds.waiting.empty() && batch.size() < m_options.round_size) {
            batch.push_back(std::move(rounds.waiting.front()));
            rounds.waiting.pop_front();
        }
        // The tree and the callbacks are used without the lock, so other requests can queue up
        // meanwhile. A `done` may call the callback form of find_match again: for this category it
        // finds `busy` set and just queues. The form that waits for its answer must not be called
        // there for this category, as this thread would be waiting for a round it has to run
        // itself.
        lock.unlock();
        run_round(category, batch);
        for (Asked& a : batch) a.done(std::move(a.answer));
        lock.lock();
    }
    // The last look at the queue and this reset happen under one hold of the lock. A request
    // queued earlier was therefore seen by the loop, and one queued later finds `busy` false and
    // runs its own round, so none is left behind.
    rounds.busy = false;
}

Answer Matchmaker::find_match(const Player& requester, core::Category category, const Seal& seal) {
    std::promise<Answer> answered;
    auto future = answered.get_future();
    // The seal is called, if at all, before the answer is given, so a reference does.
    find_match(
        requester, category,
        [&seal](Change& change, const Answer& a) {
            // The wrapping lambda itself is not empty, so the `if (a.seal)` tests elsewhere pass
            // for it. An empty seal has to be caught here, or calling it would throw
            // std::bad_function_call.
            if (seal) seal(change, a);
        },
        [&answered](Answer a) { answered.set_value(std::move(a)); });
    return future.get();
}

void Matchmaker::run_round(core::Category category, std::vector<Asked>& batch) {
    auto alone = [&] {
        // Each request is decided from scratch: answers the round had set are overwritten, and
        // seals are called again with a new Change. A seal must therefore bear several calls and
        // must not take one as proof that its answer was written.
        for (Asked& a : batch) a.answer = find_match_alone(a.requester, category, a.seal);
    };
    if (batch.size() == 1) return alone();
    auto queue = m_tree.get(queue_path(category));
    if (!queue.ok()) {
        for (Asked& a : batch)
            a.answer =
                error_answer(503, "the matchmaker cannot reach the tree: " + queue.error().message);
        return;
    }
    // The category as this round leaves it, request after request.
    Json entries = queue->value.is_object() ? queue->value : Json::object();
    const std::int64_t now = m_clock.now_ms();
    const std::int64_t since = core::get_epoch_time(m_clock, 0);
    Change change;
    change.require(queue_path(category), queue->etag);
    std::vector<std::pair<std::string, Json>> pushes;
    for (Asked& a : batch) {
        const Player& requester = a.requester;
        // `entries` also holds what this round added, so a player who asked earlier in the batch
        // and now waits gets the 409 for a second request. Nothing is written for that answer,
        // hence its seal is skipped.
        if (entries.contains(requester.uid)) {
            a.answer = already_waiting(category, entries[requester.uid]);
            continue;
        }
        // Earlier decisions of the round show up here. If A, B and C ask in an empty category with
        // close trophies, A waits, B joins A, and C finds nobody and waits.
        const std::vector<Candidate> found = candidates(entries, requester, now);
        if (!found.empty()) {
            // The entry goes, read or made earlier in this round (then it is never written),
            // and the game and both players' records come in its place.
            const std::string& host = found.front().uid;
            const PairedGame paired =
                pairing_of(category, entries[host], requester, since, m_options.expiry_s);
            change.set(entry_path(category, host), nullptr);
            change.set(game_path(category, paired.id), new_game_node(paired));
            record_playing(change, paired, now);
            a.answer = Answer{200, joined_answer(paired, requester.uid, false)};
            // Pushes are held back until the commit is known to have applied. The fallback may
            // pair the same players differently, and a host must not hear of a game that was not
            // made.
            pushes.emplace_back(paired.host.uid, joined_answer(paired, paired.host.uid, true));
            // With the entry gone, a later request of the batch cannot join the same host. `host`
            // refers to a string in `found`, so it outlives the erase.
            entries.erase(host);
        } else {
            const std::string game =
                requester.uid + "-" + std::to_string(since) + "-" + m_dice.suffix(4);
            Json entry = waiting_entry(requester, since, game);
            const std::int64_t expiry = field_number(entry, "expiry", 0);
            a.answer =
                Answer{200, waiting_answer(game, category, requester.uid, expiry, requester.code)};
            change.set(entry_path(category, requester.uid), entry);
            change.record(requester.uid, game,
                          record::waiting(category, expiry, a.answer.body, now));
            entries[requester.uid] = std::move(entry);
        }
        // The seal needs the finished answer and has to come before the commit, so that what it
        // adds is written together with the game or the waiting entry, or not at all.
        if (a.seal) a.seal(change, a.answer);
    }
    // The whole batch stands or falls with this write. An error replaces every answer with a 503,
    // the 409 ones included.
    auto written = change.commit(m_tree);
    if (!written.ok()) {
        for (Asked& a : batch)
            a.answer = error_answer(
                503, "the matchmaker cannot reach the tree: " + written.error().message);
        return;
    }
    // Another matchmaker changed the category since the read: each request on its own.
    if (!written->applied) return alone();
    for (auto& [uid, push] : pushes) m_notifier.send(uid, push);
}

Answer Matchmaker::already_waiting(core::Category category, const Json& entry) {
    // The game names the challenge so the player can be shown where it waits.
    Answer busy = error_answer(409, "already waiting for an opponent in this category");
    busy.body[std::string(protocol::k_answer_game)] = text_of(entry, "game");
    busy.body[std::string(protocol::k_answer_category)] = category_key(category);
    return busy;
}

// Both times are in milliseconds while expiry_s is in seconds, hence the factor. Callers read
// "expiry" back from the entry, so the answer, the record and the list agree on it.
Json Matchmaker::waiting_entry(const Player& requester, std::int64_t since,
                               const std::string& game) const {
    Json entry = player_json(requester);
    entry["state"] = "waiting";
    entry["since"] = since;
    entry["expiry"] = since + m_options.expiry_s * 1000;
    entry["game"] = game;
    return entry;
}

Answer Matchmaker::find_match_alone(const Player& requester, core::Category category,
                                    const Seal& seal) {
    for (int attempt = 0; attempt < m_options.max_attempts; ++attempt) {
        // Attempts 0 to 3 follow at once. Attempt 4 pauses up to 1 ms, attempt 5 up to 2 ms, and
        // from attempt 8 on the limit stays at 16 ms. The pause is drawn in microseconds, so even
        // the shortest limit spreads the threads.
        if (attempt >= k_free_retries) {
            // Many players keep changing this category at once: a random pause keeps the
            // ones that lost from all coming back at the same moment.
            const std::int64_t most_ms = std::int64_t{1} << std::min(attempt - k_free_retries, 4);
            std::this_thread::sleep_for(std::chrono::microseconds(m_dice.range(0, most_ms * 1000)));
        }
        auto queue = m_tree.get(queue_path(category));
        if (!queue.ok())
            return error_answer(503,
                                "the matchmaker cannot reach the tree: " + queue.error().message);
        const Json& entries = queue->value;
        if (entries.is_object() && entries.contains(requester.uid))
            return already_waiting(category, entries[requester.uid]);
        const std::int64_t now = m_clock.now_ms();
        for (const Candidate& c : candidates(entries, requester, now)) {
            // Passing the game id just read makes take() refuse if the host has meanwhile begun to
            // wait with another game. A refused candidate is no error: the next closest is tried.
            auto taken = take(category, c.uid, requester, text_of(entries[c.uid], "game"), seal);
            if (!taken.ok())
                return error_answer(
                    503, "the matchmaker cannot reach the tree: " + taken.error().message);
            if (*taken) return Answer{200, joined_answer(**taken, requester.uid, false)};
        }
        // Nobody to join: wait, unless the category changed since it was read.
        const std::int64_t since = core::get_epoch_time(m_clock, 0);
        const std::string game =
            requester.uid + "-" + std::to_string(since) + "-" + m_dice.suffix(4);
        Json entry = waiting_entry(requester, since, game);
        const std::int64_t expiry = field_number(entry, "expiry", 0);
        Answer answer{200, waiting_answer(game, category, requester.uid, expiry, requester.code)};
        Change change;
        // The condition covers the whole category, not just the requester's own entry. An opponent
        // who began to wait after the read keeps this write from applying, and the next pass can
        // then join that opponent.
        change.require(queue_path(category), queue->etag);
        change.set(entry_path(category, requester.uid), std::move(entry));
        change.record(requester.uid, game, record::waiting(category, expiry, answer.body, now));
        // This Change belongs to one attempt. If the write does not apply, whatever the seal added
        // is dropped with it, and the next attempt calls the seal again.
        if (seal) seal(change, answer);
        auto written = change.commit(m_tree);
        if (!written.ok())
            return error_answer(503,
                                "the matchmaker cannot reach the tree: " + written.error().message);
        if (written->applied) return answer;
    }
    return error_answer(503, "the matchmaker is busy; try again");
}

Result<std::optional<PairedGame>> Matchmaker::join_waiting(core::Category category,
                                                           const std::string& host_uid,
                                                           const Player& client) {
    // No game id is expected, so whichever game the host now waits with is joined. take() compares
    // neither trophies nor expiry, which leaves the choice of opponent to the caller.
    return take(category, host_uid, client, std::nullopt, {});
}

Result<std::optional<PairedGame>> Matchmaker::take(core::Category category,
                                                   const std::string& host_uid,
                                                   const Player& client,
                                                   const std::optional<std::string>& expect_game,
                                                   const Seal& seal) {
    const Path path = entry_path(category, host_uid);
    // The entry is read again because the write must be conditioned on the etag of exactly the
    // data the game is built from. An error means the tree failed, while an empty optional means
    // this entry cannot be had.
    auto entry = m_tree.get(path);
    if (!entry.ok()) return entry.error();
    const Json& e = entry->value;
    const std::string game = text_of(e, "game");
    if (text_of(e, "state") != "waiting" || (expect_game && game != *expect_game))
        return std::optional<PairedGame>();
    // These rules are checked here although candidates() has applied them: the entry may have
    // changed since, and join_waiting() comes without that filter.
    if (!core::is_p1_host(game, host_uid) || core::is_p1_host(game, client.uid) ||
        client.uid == host_uid || text_of(e, "uid") != host_uid) {
        return std::optional<PairedGame>();
    }
    const PairedGame paired =
        pairing_of(category, e, client, core::get_epoch_time(m_clock, 0), m_options.expiry_s);
    // One write: the entry taken, the game made and both players' records, so exactly one
    // opponent gets the entry and no game is made twice.
    Change change;
    change.require(path, entry->etag);
    change.set(path, nullptr);
    change.set(game_path(category, paired.id), new_game_node(paired));
    record_playing(change, paired, m_clock.now_ms());
    if (seal) seal(change, Answer{200, joined_answer(paired, client.uid, false)});
    auto written = change.commit(m_tree);
    if (!written.ok()) return written.error();
    // Someone else changed the entry first. The result is the same as for an entry already gone,
    // so find_match_alone simply goes on to its next candidate.
    if (!written->applied) return std::optional<PairedGame>();
    // Just the host is pushed to, as the client's side learns of the game from the returned value.
    m_notifier.send(paired.host.uid, joined_answer(paired, paired.host.uid, true));
    return std::optional<PairedGame>(paired);
}

void Matchmaker::finish_joined(const PairedGame& paired, const std::string& entry_etag) {
    const Path entry = entry_path(paired.category, paired.host.uid);
    const Path game = game_path(paired.category, paired.id);
    // Whether the game node exists tells how far the earlier pairing got. If it does, all that is
    // left is to remove the entry; if not, the game and both players' records are made in the same
    // write.
    auto there = m_tree.get(game);
    if (!there.ok()) return;
    Change change;
    change.require(entry, entry_etag);
    change.set(entry, nullptr);
    if (there->value.is_null()) {
        // The etag of the absent node makes its absence a condition, so a game created since the
        // read is not overwritten.
        change.require(game, there->etag);
        change.set(game, new_game_node(paired));
        record_playing(change, paired, m_clock.now_ms());
        if (!paired.replaced_challenge.empty()) {
            change.record(paired.client.uid, paired.replaced_challenge,
                          record::replaced(paired.category, paired.id, m_clock.now_ms()));
        }
    }
    auto written = change.commit(m_tree);
    if (!written.ok() || !written->applied)
        return log_cleanup(written, "finishing the pairing in", entry);
    // A game already there was made, and told, by whoever made it.
    if (!there->value.is_null()) return;
    m_notifier.send(paired.host.uid, joined_answer(paired, paired.host.uid, true));
    if (!paired.replaced_challenge.empty())
        m_notifier.send(paired.client.uid, replacing_push(paired));
}

Json Matchmaker::pair_waiting(core::Category category) {
    Json last;
    // One pair is made per round and the category is read again after it, since each write changes
    // the etag the next one needs. A write that did not apply uses up a round too; players left
    // over stay in the list for a later call.
    for (int round = 0; round < k_pair_rounds; ++round) {
        auto queue = m_tree.get(queue_path(category));
        if (!queue.ok()) {
            std::fprintf(stderr, "MATCH: cannot read the waiting list of %s: %s\n",
                         category_key(category).c_str(), queue.error().message.c_str());
            return last;
        }
        // Just the value is moved out; the etag stays in `queue` for the condition below.
        last = std::move(queue->value);
        auto pair = waiting_pair(last, m_clock.now_ms());
        if (!pair) return last;
        const auto& [host, client] = *pair;
        PairedGame paired = pairing_of(category, last[host], player_of(last[client]),
                                       core::get_epoch_time(m_clock, 0), m_options.expiry_s);
        // The client was waiting with a game of its own, which ends with this pairing. Its id is
        // kept so that the client's record and push can name the challenge that gave way to the
        // host's game.
        paired.replaced_challenge = text_of(last[client], "game");
        // One write on the whole category: both entries go, the game is made and the records
        // say so, and neither entry can be taken by anyone else in between.
        const std::int64_t now = m_clock.now_ms();
        Change change;
        change.require(queue_path(category), queue->etag);
        change.set(entry_path(category, host), nullptr);
        change.set(entry_path(category, client), nullptr);
        change.set(game_path(category, paired.id), new_game_node(paired));
        record_playing(change, paired, now);
        change.record(paired.client.uid, paired.replaced_challenge,
                      record::replaced(category, paired.id, now));
        auto written = change.commit(m_tree);
        if (!written.ok()) {
            std::fprintf(stderr, "MATCH: cannot pair waiting players of %s: %s\n",
                         category_key(category).c_str(), written.error().message.c_str());
            return last;
        }
        // The category changed after the read, so the pair may no longer hold and is chosen again
        // from a new read.
        if (!written->applied) continue;
        // The caller goes on to tidy `last`, so the two must leave it here: after the final round,
        // or if the next read fails, no newer copy replaces it.
        last.erase(host);
        last.erase(client);
        m_notifier.send(paired.host.uid, joined_answer(paired, paired.host.uid, true));
        m_notifier.send(paired.client.uid, replacing_push(paired));
    }
    return last;
}

std::vector<Matchmaker::Waiting> Matchmaker::tend_queue(std::int64_t stale_after_ms) {
    std::vector<Waiting> stale;
    auto queue = m_tree.get({std::string(protocol::k_match_queue)});
    if (!queue.ok()) {
        std::fprintf(stderr, "MATCH: cannot read the waiting list: %s\n",
                     queue.error().message.c_str());
        return stale;
    }
    if (!queue->value.is_object()) return stale;
    std::vector<std::pair<std::int64_t, Waiting>> found;
    for (const auto& [key, entries] : queue->value.items()) {
        auto category = core::parse_category(key);
        if (!category.ok() || !entries.is_object()) continue;
        // A lone waiting player cannot be paired, so the copy already read will do. Otherwise
        // pair_waiting reads the category itself, as its write needs that node's own etag, and
        // what it returns is tidied in place of the older copy.
        if (count_waiting(entries) < 2) {
            tidy(category.value(), entries, stale_after_ms, found);
            continue;
        }
        const Json left = pair_waiting(category.value());
        tidy(category.value(), left, stale_after_ms, found);
    }
    // Entries were gathered category by category, so the oldest-first order has to be made across
    // all of them. The time in each pair serves this sort alone and is dropped afterwards.
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& f : found) stale.push_back(std::move(f.second));
    return stale;
}

void Matchmaker::tidy(core::Category category, const Json& entries, std::int64_t stale_after_ms,
                      std::vector<std::pair<std::int64_t, Waiting>>& waiting) {
    if (!entries.is_object()) return;
    const std::int64_t now = m_clock.now_ms();
    for (const auto& [uid, e] : entries.items()) {
        const std::string state = text_of(e, "state");
        const Path path = entry_path(category, uid);
        // The copy passed in is enough to keep an entry, which saves a read for each player still
        // waiting. Anything that may be changed or removed is read again below.
        if (state == "waiting" && field_number(e, "expiry", 0) > now) {
            // With a stale_after_ms of 30000, an entry made at 100000 is listed from 130000 on.
            const std::int64_t since = field_number(e, "since", now);
            if (now - since >= stale_after_ms)
                waiting.push_back({since, Waiting{category, uid, field_number(e, "trophy", 0)}});
            continue;
        }
        // Gives the current state together with the etag that each removal below is conditioned
        // on, so an entry that changes after this read is left alone. One that cannot be read
        // stays for a later call.
        auto fresh = m_tree.get(path);
        if (!fresh.ok() || fresh->value.is_null()) continue;
        const Json& cur = fresh->value;
        if (text_of(cur, "state") == "joined") {
            // Left by an earlier matchmaker that paired in two writes and stopped between them.
            if (now - field_number(cur, "joinedAt", 0) < m_options.claim_timeout_ms) continue;
            auto paired = paired_of_joined(category, cur);
            if (!paired) {
                log_cleanup(m_tree.remove(path, fresh->etag), "removing the unreadable entry",
                            path);
                continue;
            }
            // finish_joined makes a game wherever its node is absent, so a game that has already
            // ended must be ruled out first or it could be started again. If that cannot be read,
            // the entry is kept for now.
            auto ended = m_tree.get({"ended_games", paired->id});
            if (!ended.ok()) continue;
            if (!ended->value.is_null()) {
                log_cleanup(m_tree.remove(path, fresh->etag), "removing the entry of an ended game",
                            path);
                continue;
            }
            std::fprintf(stderr,
                         "MATCH: finishing the pairing of game %s left by a stopped matchmaker\n",
                         paired->id.c_str());
            finish_joined(*paired, fresh->etag);
        } else if (text_of(cur, "state") == "waiting" && field_number(cur, "expiry", 0) <= now) {
            // Nobody took it: the challenge is withdrawn, and its host's record says so.
            Change change;
            change.require(path, fresh->etag);
            change.set(path, nullptr);
            // The record is written only if the entry names the player it is stored under;
            // otherwise the entry is removed without touching anyone's record.
            if (text_of(cur, "uid") == uid)
                change.record(uid, text_of(cur, "game"), record::withdrawn(category, {}, now));
            log_cleanup(change.commit(m_tree), "withdrawing the expired entry", path);
        } else if (text_of(cur, "state") != "waiting") {
            // Not an entry this matchmaker wrote: it would only block its uid.
            log_cleanup(m_tree.remove(path, fresh->etag), "removing the foreign entry", path);
        }
    }
}

}  // namespace tavrik::server::match
