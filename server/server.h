// Server: tavrik-cloud as a library. Starts every part (tree, rules, identity, remote
// configuration, analytics, push, development Facebook) on one data folder and serves them
// over HTTP, so the program, the tests and the benchmarks all run the same cloud.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/clock.h"
#include "server/rate_limit.h"

namespace tavrik::server {

class TreeService;
class TreeAccess;
class Identity;
class PushSender;
class HttpHandler;

struct Options {
    std::string host = "127.0.0.1";  // loopback unless told otherwise
    std::uint16_t port = 0;          // 0 picks a free port; start() returns it
    std::string data_dir;     // created if missing; holds tavrik.db, admin-token, signing-key.pem
    std::string rules_file;   // "" uses the game's rules built into the program
    std::string config_file;  // "" serves no remote configuration ("NO_TEMPLATE")
    std::string project_id = "tavrik-local";
    std::string api_key;                  // "" accepts any key= parameter
    int threads = 2;                      // HTTP event loops
    std::size_t max_connections = 20000;  // lowered to fit the open-file limit

    // Connections from one client address (IPv6: its /64), so one address cannot take the
    // cloud from everyone else; loopback counts like any other address.
    std::size_t max_connections_per_address = 256;
    // New connections one client address may open: a burst, then so many a second. Past it a
    // connection waits, unread, for its turn, and is told 429 when that is more than the
    // idle time-out away. A test or benchmark that opens hundreds at once from one address
    // sets it to {} (no limit).
    RateLimit connection_rate{64, 32};
    std::size_t max_watches_per_account = 100;  // open tree watches of one account (429 beyond)
    std::size_t max_push_devices = 10;          // per account; a new one forgets the oldest
    std::size_t max_refresh_tokens = 32;        // per account; a new one drops the oldest
    std::size_t max_account_bytes = 64u << 10;  // a player's own node users/{uid} (413 beyond)
    // Hosts a picture address written by a player may name (lower case); empty: any, as a
    // picture address of the real provider may be. A deployment pins it to its picture host.
    std::vector<std::string> picture_hosts;

    std::size_t max_body_bytes = 1u << 20;
    int idle_timeout_ms = 15000;     // a connection that sends nothing, before each request
    int request_timeout_ms = 30000;  // a whole request, from its first byte
    std::size_t max_stream_backlog = 4u << 20;  // bytes queued for one stream before it is cut
    std::size_t max_queued_bytes = 256u << 20;  // bytes queued for all clients together
    // Per client address, for the calls that create something each time (429 beyond).
    RateLimit sign_up_limit{30, 0.5};
    RateLimit dev_facebook_token_limit{30, 0.5};
    RateLimit analytics_limit{60, 10};
    std::int64_t analytics_max_rows = 1000000;  // the oldest events go beyond it
    int keep_alive_ms = 30000;                  // keep-alive events on idle streams
    int tick_ms = 1000;       // how often expired tokens are looked for on open streams
    int answer_delay_ms = 0;  // tests: every answer is held back this long
    bool full_sync = true;    // every commit reaches the disk (not just the OS) before answers
    // Benchmarks and tests: every sync of the tree's file takes at least this long, as on a
    // disk slower than this machine's (0: as the disk is).
    int sync_floor_ms = 0;
    // Serves the development Facebook provider, which mints a token for any name and so signs
    // anyone in as the account linked to it: for local play and tests only.
    bool dev_facebook = false;
    // The built web page's folder, served at /play/ beside the cloud; "" serves no page.
    std::string web_dir;
    // Origins whose pages may call the cloud and read its answers, beside its own (the page
    // at /play/). None by default.
    std::vector<std::string> cors_origins;
    // The cloud's address as clients reach it ("https://host"), for links it hands out (the
    // development provider's pictures); "" means http://host:port as bound.
    std::string public_url;

    const core::Clock* clock = nullptr;  // tests: token expiry and timestamps; nullptr = system
};

class Server {
public:
    explicit Server(Options options);
    ~Server();  // stops
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Opens the data folder, loads everything and starts listening; returns the bound port.
    // Fails with the reason (bad rules or configuration file, data folder not writable, port
    // taken) and leaves nothing running.
    Result<std::uint16_t> start();

    // Closes every connection and stream, commits what is queued and stops. Safe to call
    // twice; the destructor calls it.
    void stop();

    std::uint16_t port() const;
    std::string url() const;  // "http://127.0.0.1:<port>"
    // The administrator bearer token (also in <data_dir>/admin-token).
    const std::string& admin_token() const;

    // In-process access for the cloud's own services and tests; valid after start().
    TreeService& tree();
    TreeAccess& tree_access();  // with administrator rights
    Identity& identity();
    PushSender& push();

    // Serves every request whose path starts with `prefix` (and does not end in ".json") with
    // `handler`, for services that run beside the cloud, such as the matchmaker. Thread-safe,
    // before or after start(); nullptr removes the prefix.
    void set_handler(const std::string& prefix, std::shared_ptr<HttpHandler> handler);

    std::size_t open_connections() const;
    std::int64_t queued_bytes() const;  // answer bytes held for all clients, for tests
    // SQLite's synchronous level on the tree's database (2 is FULL: every commit on the disk).
    int storage_synchronous() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

}  // namespace tavrik::server
