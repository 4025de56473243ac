// Kept answers of idempotent POSTs: claims, seals and whole days pruned.
#include "server/match/idempotency.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/utc_day.h"
#include "server/json_text.h"
#include "server/secrets.h"

namespace tavrik::server::match {

namespace {

constexpr std::int64_t k_day_ms = 86400000;
// Claims tried before the answer is "busy": only requests under the same key compete.
constexpr int k_claim_attempts = 8;

HttpResponse error_answer(int status, const std::string& message) {
    HttpResponse r;
    r.status = status;
    r.body = dump_json(Json{{"error", message}});
    return r;
}

// A day's node as read, with its etag: a fresh claim is conditioned on these etags, not only on
// the node it writes.
struct Seen {
    Path path;
    NodeValue node;
};

}  // namespace

std::optional<std::string> idempotency_key(const HttpRequest& request) {
    if (!request.has_header("idempotency-key")) return std::string();
    const std::string_view key = request.header("idempotency-key");
    if (!protocol::valid_idempotency_key(key)) return std::nullopt;
    return std::string(key);
}

// The tree and the clock are held by reference, so both must outlive this object.
IdempotentAnswers::IdempotentAnswers(SyncTree& tree, const core::Clock& clock, std::string endpoint,
                                     IdempotencyOptions options)
    : m_tree(tree), m_clock(clock), m_endpoint(std::move(endpoint)), m_options(options) {}

// Reads the key's node under every day it could be in, then replays, refuses, takes over or
// claims. Each write is conditional, so of several requests racing for a key one gets the ticket.
IdempotentAnswers::Begun IdempotentAnswers::begin(const std::string& uid, const std::string& key,
                                                  const std::string& fingerprint) {
    const std::int64_t now = m_clock.now_ms();
    // The last prune starts at 0, so the first call normally prunes.
    if (now - m_last_prune.load() >= m_options.prune_every_ms) prune();
    // The days a key first used within the retention may have been kept under, oldest first;
    // a new claim goes to today's.
    std::vector<std::string> days;
    // With a retention of 30 h and now at 10:00 on the 3rd, t is 04:00 on the 2nd, the 3rd and the
    // 4th. The last is cut to now, so it names the 3rd again and is dropped, leaving the 2nd and
    // the 3rd. Today is therefore the last entry.
    for (std::int64_t t = now - m_options.retention_ms;; t += k_day_ms) {
        const std::string day = core::utc_day_key(std::min(t, now));
        if (days.empty() || days.back() != day) days.push_back(day);
        if (t >= now) break;
    }
    const std::string digest = sha256_hex(fingerprint);
    auto busy = [](const std::string& why) { return Begun{std::nullopt, error_answer(503, why)}; };

    // Each attempt reads all days afresh, so a request that lost a race sees the winner's node and
    // answers by it.
    for (int attempt = 0; attempt < k_claim_attempts; ++attempt) {
        std::vector<Seen> seen;
        const Seen* found = nullptr;
        for (const std::string& day : days) {
            Path path{"idempotency", m_endpoint, day, uid, key};
            auto node = m_tree.get(path);
            if (!node.ok()) return busy("the kept answers cannot be read: " + node.error().message);
            seen.push_back(Seen{std::move(path), std::move(node.value())});
        }
        for (const Seen& s : seen) {
            // A node without a readable "at" counts as time 0, and so as expired.
            const Json& v = s.node.value;
            // One kept past the retention counts as never kept.
            if (v.is_object() && field_number(v, "at", 0) + m_options.retention_ms > now) {
                found = &s;
                break;
            }
        }
        if (found) {
            const Json& v = found->node.value;
            // Compared before the state, so a different request gets the mismatch even while the
            // first is pending.
            if (text_of(v, "fingerprint") != digest) {
                return Begun{std::nullopt,
                             error_answer(protocol::k_status_idempotency_mismatch,
                                          "this Idempotency-Key came with another request")};
            }
            if (text_of(v, "state") == "done") {
                HttpResponse r;
                r.status = static_cast<int>(field_number(v, "status", 500));
                r.body = text_of(v, "body");
                return Begun{std::nullopt, std::move(r)};
            }
            // With claim_ms at 120000, a claim made at 0 is busy at 119999 and can be taken over
            // at 120000.
            if (field_number(v, "at", 0) + m_options.claim_ms > now)
                return busy("the first request with this Idempotency-Key is still being answered");
            // Left by a request that died before its effect: this one takes the key over.
            const Json claim = {{"fingerprint", digest}, {"state", "pending"}, {"at", now}};
            // Conditioned on the etag just read. The new claim changes the node, so a slow first
            // request can no longer seal its effect with its old ticket.
            auto taken = m_tree.put(found->path, claim, found->node.etag);
            if (!taken.ok()) return busy("the key cannot be claimed: " + taken.error().message);
            if (taken->applied)
                return Begun{Ticket{found->path, taken->current.etag, digest}, std::nullopt};
            continue;
        }
        // A fresh key: claimed in today's folder while none of the days holds it.
        Change change;
        // Days found empty or expired are required unchanged too, so a claim made meanwhile in
        // another day's folder, as around midnight, defeats this one.
        for (auto it = seen.rbegin(); it != seen.rend(); ++it)
            change.require(it->path, it->node.etag);
        change.set(seen.back().path,
                   Json{{"fingerprint", digest}, {"state", "pending"}, {"at", now}});
        auto claimed = change.commit(m_tree);
        if (!claimed.ok()) return busy("the key cannot be claimed: " + claimed.error().message);
        if (claimed->applied)
            return Begun{Ticket{seen.back().path, claimed->current.etag, digest}, std::nullopt};
    }
    return busy("requests with this Idempotency-Key keep coming at once; try again");
}

// The body is kept as text, so a repeat gets the same bytes. "at" is renewed, so the retention
// runs from the answer, not from the claim.
Json IdempotentAnswers::kept(const Ticket& ticket, int status, const Json& body) const {
    return Json{{"fingerprint", ticket.fingerprint},
                {"state", "done"},
                {"at", m_clock.now_ms()},
                {"status", status},
                {"body", dump_json(body)}};
}

// Only adds to the change; the caller commits it. If the claim was taken over meanwhile, the
// condition fails and the effect is not written either.
void IdempotentAnswers::seal(const Ticket& ticket, Change& change, int status,
                             const Json& body) const {
    change.require(ticket.path, ticket.etag);
    change.set(ticket.path, kept(ticket, status, body));
}

// Both writes carry the ticket's etag, so a claim that another request has since taken over is
// left alone. A failure is only logged, and the pending claim then ages out after claim_ms.
void IdempotentAnswers::finish(const Ticket& ticket, int status, const Json& body) {
    if (status == 200) return;  // kept by its seal, with its effect
    if (status == 409)
        return log_cleanup(m_tree.put(ticket.path, kept(ticket, status, body), ticket.etag),
                           "keeping the answer under", ticket.path);
    log_cleanup(m_tree.remove(ticket.path, ticket.etag), "letting go of the key", ticket.path);
}

void IdempotentAnswers::prune() {
    const std::int64_t now = m_clock.now_ms();
    // Set before the listing, so a failed listing is not retried until the next interval.
    m_last_prune.store(now);
    const Path folder{"idempotency", m_endpoint};
    Query shallow;
    shallow.shallow = true;
    auto days = m_tree.query(folder, shallow);
    if (!days.ok()) {
        std::fprintf(stderr, "MATCH: cannot list the kept answers of %s: %s\n", m_endpoint.c_str(),
                     days.error().message.c_str());
        return;
    }
    if (!days->is_object()) return;
    // Keys are YYYY-MM-DD, which sort as the days do.
    const std::string oldest = core::utc_day_key(now - m_options.retention_ms);
    for (const auto& [day, unused] : days->items()) {
        // The oldest day itself stays, since keys used late in it may still be within the
        // retention; begin() starts its search at that same day.
        if (day >= oldest) continue;
        Path path = folder;
        path.push_back(day);
        log_cleanup(m_tree.remove(path), "removing the kept answers of", path);
    }
}

}  // namespace tavrik::server::match
