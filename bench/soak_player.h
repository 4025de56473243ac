// Soak driver's players: each one signs up, writes its user node, asks the matchmaking
// endpoint for a 4-peg game, plays it with the solver and core's scoring, follows the
// opponent's node through an event stream and writes the winner text, then asks again. Every
// request is the game's own (bench/soak_http.h), at the pace the run sets.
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
#include "net/tree_path.h"

namespace tavrik::bench {

using Json = nlohmann::json;

// What every player of one run shares: where the cloud is, the clock of the run and what
// the checks need afterwards.
struct SoakWorld {
    std::uint16_t port = 0;
    std::string match_path;
    int think_ms = 8000;      // between two guesses of one player, on average
    bool matching = true;     // false once the run's time is up: finish games, ask no more
    std::int64_t now_ns = 0;  // the loop's time
    // A guess's whole road: from the moment its player sends it to the moment the opponent's
    // stream event carrying it is parsed, as (sent at, milliseconds).
    std::vector<std::pair<std::int64_t, double>> road;
    std::unordered_map<std::string, std::int64_t> sent_at;  // "game/key/rows" -> sent at
    // How late the driver's loop ran each player's wake-up, in milliseconds: the share of the
    // road that is the driver's own.
    std::vector<double> wake_lag_ms;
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
    std::int64_t reconnects = 0;     // connections lost with a request or a stream on them
    std::int64_t idle_closed = 0;    // idle keep-alive connections the cloud closed
    std::int64_t refused = 0;        // answers 4xx other than 409
    // The refusals by what was asked and the status: "PUT games 401" -> how many.
    std::map<std::string, std::int64_t> refusals;
    std::int64_t pushes = 0;  // games a player was told of by push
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
    // `source` is the loopback address its connections come from.
    SoakPlayer(int index, std::uint64_t seed, const sockaddr_in& source);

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
        SoakRequest wire;
        int kind = 0;  // which step it serves (see Phase)
        bool active = false;
    };
    void send(SoakWorld& w, SoakRequest request, int kind);
    void resend(SoakWorld& w);
    void on_answer(SoakWorld& w, const HttpAnswer& a);
    void on_stream_event(SoakWorld& w, int which, const TimedEvent& e);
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
    // The opponent's node as its watch now shows it, from bytes read at `at_ns`.
    void opponent_node(SoakWorld& w, const Json& node, bool fresh, std::int64_t at_ns);
    // The key of the guess last written in the road's maps.
    std::string guess_key() const;
    Json own_side() const;

    int m_index;
    sockaddr_in m_source{};
    core::Random m_random;
    SoakConn m_rest, m_watch, m_push;
    std::string m_watch_path;
    bool m_watch_first = true;  // the next put is the stream's first (the whole node)
    net::NodeCopy m_watched;    // the watched node as the game's watch keeps it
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
    bool m_guess_unsent = false;  // its bytes not yet all handed to the kernel
    Json m_opp = nullptr;
    bool m_winner_written = false;
    std::string m_winner_text;  // the text written (the answer carries no body)
    std::int64_t m_wait_since = 0;
    std::set<std::string> m_started;             // games it has begun
    std::vector<std::pair<Json, bool>> m_later;  // games told while busy, host or not
};

}  // namespace tavrik::bench
