// Soak driver's players: each one signs up, writes its user node, asks the matchmaking
// endpoint for a 4-peg game, plays it with the solver and core's scoring, follows the
// opponent's node through an event stream and writes the winner text, then asks again.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/soak_http.h"
#include "core/random.h"
#include "core/solver.h"

namespace tavrik::bench {

using Json = nlohmann::json;

// What every player of one run shares: where the cloud is, the clock of the run and what
// the checks need afterwards.
struct SoakWorld {
    std::uint16_t port = 0;
    std::string match_path;
    int think_ms = 1000;               // between two guesses of one player, on average
    bool matching = true;              // false once the run's time is up: finish games, ask no more
    std::int64_t now_ns = 0;           // the loop's time
    std::vector<double> latencies_ms;  // guess acknowledged -> opponent's stream event
    std::unordered_map<std::string, std::int64_t> acked_at;  // "game/key/rows" -> ack time
    std::unordered_map<std::string, std::int64_t> seen_at;   // events that came first
    // Guess sent -> opponent's event, the whole road (an event may beat its own ack).
    std::vector<double> road_ms;
    std::unordered_map<std::string, std::int64_t> sent_at;
    // Every game a player took part in: id -> category.
    std::map<std::string, std::string> games;
    // What each side last had acknowledged: "game/key" -> the player node written.
    std::map<std::string, Json> acked_sides;
    // Winner texts acknowledged: game id -> texts.
    std::map<std::string, std::vector<std::string>> winner_texts;
    // Games each player settled, counted: "game/uid" -> times.
    std::map<std::string, int> settled;
    std::int64_t matches_decided = 0;  // games whose second winner text was acknowledged
    std::int64_t guesses_acked = 0;
    std::int64_t answers_429 = 0;
    std::int64_t retries = 0;
    std::int64_t lost_requests = 0;  // matchmaking requests answered 409 after a reconnect
    std::int64_t reconnects = 0;
    std::int64_t refused = 0;
    std::int64_t pushes = 0;  // games a player was told of by push  // answers 4xx other than 409
};

enum class Phase {
    sign_up,
    create_user,
    register_push,
    write_fcm,
    match,
    waiting,
    lost_match,
    playing,
    decided,
    done
};

class SoakPlayer {
public:
    SoakPlayer(int index, std::uint64_t seed);

    // Connections to poll: 0 the REST one, 1 the watch, 2 the push stream.
    SoakConn& conn(int which) { return which == 0 ? m_rest : which == 1 ? m_watch : m_push; }
    // Something happened on a connection (or its time came): moves the player on.
    void on_event(SoakWorld& w, int which, bool readable, bool writable, bool hangup);
    // Its next due time (ns), 0 for none.
    std::int64_t due() const { return m_due; }
    void set_due(std::int64_t ns) { m_due = ns; }
    void wake(SoakWorld& w);
    Phase phase() const { return m_phase; }
    // Done with its games (or between two) with no request in flight.
    bool idle() const {
        return !m_req.active && m_later.empty() &&
               (m_phase == Phase::done || m_phase == Phase::decided);
    }
    bool connected() const { return m_push.is_open(); }
    const std::string& uid() const { return m_uid; }
    // One line about where it stands, for a run that did not finish.
    std::string describe() const;

private:
    struct Request {
        std::string method, target, body;
        int kind = 0;  // which step it serves (see Phase)
        bool active = false;
    };
    void send(SoakWorld& w, const std::string& method, const std::string& target,
              const std::string& body, int kind);
    void resend(SoakWorld& w);
    void on_answer(SoakWorld& w, const HttpAnswer& a);
    void on_frame(SoakWorld& w, int which, const StreamFrame& f);
    void on_push(SoakWorld& w, const Json& data);
    void back_off(SoakWorld& w);
    void later(SoakWorld& w, std::int64_t ms);
    void open_watch(SoakWorld& w, const std::string& path);
    void open_push(SoakWorld& w);
    void ask_for_match(SoakWorld& w);
    void start_game(SoakWorld& w, const Json& answer, bool host);
    // Starts the first game told by push while another was in play; false when none.
    bool play_later_game(SoakWorld& w);
    void guess(SoakWorld& w);
    void write_side(SoakWorld& w);
    void judge(SoakWorld& w);
    void opponent_node(SoakWorld& w, const Json& node, bool fresh);
    Json own_side() const;
    std::string auth() const { return "auth=" + m_token; }

    int m_index;
    sockaddr_in m_source{};
    core::Random m_random;
    SoakConn m_rest, m_watch, m_push;
    std::string m_watch_path;
    bool m_watch_first = true;  // the next put is the stream's first (the whole node)
    Request m_req;
    int m_backoff_ms = 0;
    std::int64_t m_due = 0;
    Phase m_phase = Phase::sign_up;
    std::string m_uid, m_token, m_push_token;

    // The game in play.
    std::string m_game, m_category, m_key, m_opp_key, m_opp_uid, m_puzzle;
    std::int64_t m_expiry = 0;
    std::vector<core::Feedback> m_history;
    int m_status = 0;
    std::int64_t m_time = 0;
    bool m_side_pending = false;  // a guess not yet acknowledged
    Json m_opp = nullptr;
    bool m_winner_written = false;
    std::int64_t m_wait_since = 0;
    std::set<std::string> m_started;             // games it has begun
    std::vector<std::pair<Json, bool>> m_later;  // games told while busy, host or not
};

}  // namespace tavrik::bench
