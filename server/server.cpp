// Wiring of tavrik-cloud: start-up order, request routing, the stream ticker, shutdown.
#include "server/server.h"

#include <sys/stat.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "protocol/cloud.h"
#include "server/analytics.h"
#include "server/default_rules.h"
#include "server/descriptors.h"
#include "server/dev_facebook.h"
#include "server/http_server.h"
#include "server/identity.h"
#include "server/journal.h"
#include "server/push.h"
#include "server/remote_config.h"
#include "server/secrets.h"
#include "server/tree_access.h"
#include "server/tree_rest.h"
#include "server/tree_service.h"
#include "server/web_files.h"

namespace tavrik::server {

namespace {

// Creates the folder one level at a time, as mkdir does not make missing parents: "/a/b" makes
// "/a" and then "/a/b". The i > 0 test skips a leading slash, which would otherwise give an empty
// path. Mode 0700 applies only to levels made here; a folder that exists keeps its mode.
Status make_folder(const std::string& dir) {
    if (dir.empty()) return make_error(ErrorKind::invalid, "no data folder given");
    std::string at;
    for (std::size_t i = 0; i <= dir.size(); ++i) {
        if (i == dir.size() || (dir[i] == '/' && i > 0)) {
            at = dir.substr(0, i);
            // EEXIST also comes back when a plain file has that name, so the stat after the loop
            // decides whether the whole path really is a folder.
            if (::mkdir(at.c_str(), 0700) != 0 && errno != EEXIST) {
                return make_error(ErrorKind::io,
                                  "cannot create " + at + ": " + std::strerror(errno));
            }
        }
    }
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return make_error(ErrorKind::io, dir + " is not a folder");
    }
    return Ok{};
}

}  // namespace

// The provider when the development one is off: no access token is anyone's.
class NoProvider final : public IdentityProvider {
public:
    Result<ProviderUser> user_for_token(const std::string&) const override {
        return make_error(ErrorKind::auth, "INVALID_IDP_RESPONSE");
    }
};

// Members are destroyed in reverse order of declaration, so the journal and the tree outlive the
// services declared after them. Keep a new part below whatever it is built from.
struct Server::Impl final : HttpHandler {
    Options options;
    core::SystemClock system_clock;
    // Null until start() points it at the clock from the options or at system_clock.
    const core::Clock* clock = nullptr;
    std::string admin;
    std::uint16_t port = 0;
    // True only between a successful start() and the next stop(); stop() does nothing without it.
    bool running = false;

    std::unique_ptr<Journal> journal;
    std::unique_ptr<TreeService> tree;
    std::unique_ptr<DevFacebook> facebook;
    std::unique_ptr<RateLimiter> sign_up_rate, dev_token_rate, analytics_rate;
    // A member, not a local of start(), because identity is given a reference to it; it stands
    // before identity so that it is destroyed later.
    NoProvider no_facebook;
    std::unique_ptr<Identity> identity;
    std::unique_ptr<LocalPush> push;
    std::unique_ptr<Analytics> analytics;
    RemoteConfig config;
    std::unique_ptr<TreeAccess> access;
    Authenticate authenticate;
    std::shared_ptr<WebFiles> web_files;  // when a page folder was given

    std::thread ticker;
    // Guards tick_stop between the ticker and stop().
    std::mutex tick_mutex;
    std::condition_variable tick_wake;
    bool tick_stop = false;

    // Guards the list, since set_handler() may change it while requests are being routed.
    std::mutex handlers_mutex;
    std::vector<std::pair<std::string, std::shared_ptr<HttpHandler>>> handlers;  // by path prefix

    // Declared last: destroyed first, while the parts its connections call still exist.
    std::unique_ptr<HttpServer> http;

    // Whether a call to `path` from `address` is within its rate limit (paths without one
    // always are).
    bool within_rate(std::string_view path, const std::string& address) {
        RateLimiter* limiter = path == protocol::k_sign_up              ? sign_up_rate.get()
                               : path == protocol::k_dev_facebook_token ? dev_token_rate.get()
                               : path == protocol::k_analytics_collect  ? analytics_rate.get()
                                                                        : nullptr;
        return !limiter || limiter->allow(address, clock->now_ms());
    }

    // The admin text is empty until start() has read it, and two empty strings compare equal, so
    // an empty token is refused before the comparison.
    bool is_admin(std::string_view token) const {
        return !token.empty() && secure_equal(token, admin);
    }

    // Routes by the first match: page files, tree paths ending in ".json", the rate limits, the
    // built-in services, the added prefixes, then 404. Page and tree requests return before the
    // rate limits are looked at.
    void handle(std::shared_ptr<Exchange> exchange) override {
        const std::string_view path = exchange->request().path();
        // Before the tree: the page's own files may end in ".json".
        if (web_files && (path.starts_with(k_web_prefix) ||
                          path == k_web_prefix.substr(0, k_web_prefix.size() - 1))) {
            return web_files->handle(exchange);
        }
        // The length test must come first: on a shorter path the subtraction would wrap around and
        // substr would throw.
        if (path.size() >= 5 && path.substr(path.size() - 5) == ".json") {
            return serve_tree(exchange, *tree, authenticate);
        }
        // Checked before a service sees the request, so a refused call creates nothing.
        if (!within_rate(path, exchange->request().remote_address)) {
            if (path == protocol::k_sign_up) {
                return exchange->respond(HttpResponse::json(
                    429, R"({"error":{"code":429,"message":"TOO_MANY_ATTEMPTS_TRY_LATER"}})"));
            }
            return exchange->respond(
                HttpResponse::error(429, "too many requests from this address; try later"));
        }
        // The first service that returns true ends the routing, and those after it are not asked.
        // With dev_facebook off, its paths fall through to the added prefixes and the 404.
        if (identity->handle(exchange) || push->handle(exchange) || config.handle(exchange) ||
            analytics->handle(exchange) || (options.dev_facebook && facebook->handle(exchange))) {
            return;
        }
        if (auto extra = handler_for(path)) return extra->handle(exchange);
        exchange->respond(HttpResponse::error(404, "no such endpoint"));
    }

    // Returns a shared pointer of its own, so the handler runs outside the lock and stays alive
    // even if set_handler() removes it meanwhile.
    std::shared_ptr<HttpHandler> handler_for(std::string_view path) {
        std::lock_guard lock(handlers_mutex);
        // The first match in list order wins, not the longest: with "/a" listed before "/ab", a
        // request for "/abc" goes to "/a".
        for (const auto& [prefix, handler] : handlers) {
            if (path.substr(0, prefix.size()) == prefix) return handler;
        }
        return nullptr;
    }

    // Passed to serve_tree through authenticate. An empty credential gives a default caller with
    // no error, the administrator token gives admin rights without an expiry being set, and
    // anything else must verify as an identity token.
    CallerCheck check(const std::string& credential) const {
        CallerCheck out;
        if (credential.empty()) return out;
        if (is_admin(credential)) {
            out.caller.admin = true;
            return out;
        }
        auto token = identity->verify_shared(credential);
        // Only expiry has a text of its own; the other failures share one message.
        if (!token.ok()) {
            out.error = token.error().kind == ErrorKind::expired ? "Auth token is expired"
                                                                 : "Could not parse auth token.";
            return out;
        }
        out.caller = token.value()->caller;
        out.expires_ms = token.value()->expires_ms;
        return out;
    }

    // Holds tick_mutex except while it works, so stop() need not wait for a round to end before
    // setting the flag. A stop set during a round is seen by the loop condition before the next
    // wait, even though its notify found nobody waiting.
    void run_ticker() {
        auto last_keep_alive = std::chrono::steady_clock::now();
        std::unique_lock lock(tick_mutex);
        while (!tick_stop) {
            // A spurious wake-up only makes a round come early.
            tick_wake.wait_for(lock, std::chrono::milliseconds(options.tick_ms));
            if (tick_stop) break;
            lock.unlock();
            // Token expiry follows the replaceable clock, while keep-alives below follow the
            // steady clock and so ignore changes of the system time.
            tree->hub().revoke_expired(clock->now_ms());
            const auto now = std::chrono::steady_clock::now();
            // Tested once a round, so the interval stretches to the next tick: with ticks of 7000
            // ms and keep-alives of 30000 ms, one goes out after about 35 s.
            if (now - last_keep_alive >= std::chrono::milliseconds(options.keep_alive_ms)) {
                last_keep_alive = now;
                tree->hub().keep_alive();
                push->keep_alive();
            }
            lock.lock();
        }
    }

    // Reads the files first, then opens the journal, builds the services, loads their data, and
    // opens the port last, when the parts that requests reach exist.
    Result<std::uint16_t> start() {
        clock = options.clock ? options.clock : &system_clock;
        if (auto st = make_folder(options.data_dir); !st.ok()) return st.error();
        const std::string dir = options.data_dir + "/";
        // The lambda runs only when the file does not exist. Its 32 bytes become 43 characters:
        // ten groups of three give 40, and the last two bytes give 3.
        auto token = load_or_create_secret(dir + "admin-token", [] { return random_token(32); });
        if (!token.ok()) return token.error();
        admin = token.value();
        auto signer = JwtSigner::load_or_create(dir + "signing-key.pem");
        if (!signer.ok()) return signer.error();
        auto rules = options.rules_file.empty() ? Rules::parse_text(k_default_rules)
                                                : Rules::load_file(options.rules_file);
        if (!rules.ok()) return rules.error();
        if (!options.config_file.empty()) {
            auto loaded = RemoteConfig::load_file(options.config_file);
            if (!loaded.ok()) return loaded.error();
            config = std::move(loaded.value());
        }
        if (!options.web_dir.empty()) {
            auto files = WebFiles::open(options.web_dir);
            if (!files.ok()) return files.error();
            web_files = std::move(files.value());
        }
        auto opened = Journal::open(dir + "tavrik.db", options.full_sync, options.sync_floor_ms);
        if (!opened.ok()) return opened.error();
        journal = std::move(opened.value());

        tree = std::make_unique<TreeService>(std::move(rules.value()), *journal, *clock);
        facebook = std::make_unique<DevFacebook>(*journal, *clock);
        // The cast gives both branches one type. The development provider is built even when it is
        // off, since loading and the origin below use it; only the provider identity sees changes.
        const IdentityProvider& provider =
            options.dev_facebook ? static_cast<const IdentityProvider&>(*facebook) : no_facebook;
        identity = std::make_unique<Identity>(*journal, std::move(signer.value()), *clock, provider,
                                              options.project_id, options.api_key);
        identity->max_refresh_tokens = options.max_refresh_tokens;
        // Capturing this is sound because Impl sits on the heap behind a pointer and does not
        // move.
        push = std::make_unique<LocalPush>(*journal, *identity, *clock, options.project_id,
                                           [this](std::string_view t) { return is_admin(t); });
        push->max_devices_per_account = options.max_push_devices;
        tree->hub().max_per_account = options.max_watches_per_account;
        tree->bounds.max_account_bytes = options.max_account_bytes;
        tree->bounds.picture_hosts = options.picture_hosts;
        analytics = std::make_unique<Analytics>(*journal, *clock);
        analytics->max_rows = options.analytics_max_rows;
        sign_up_rate = std::make_unique<RateLimiter>(options.sign_up_limit);
        dev_token_rate = std::make_unique<RateLimiter>(options.dev_facebook_token_limit);
        analytics_rate = std::make_unique<RateLimiter>(options.analytics_limit);
        // The list runs all five loads, in this order, before the loop checks any result; the
        // first failure in the list is the one returned.
        for (Status st :
             {tree->load(), facebook->load(), identity->load(), push->load(), analytics->load()}) {
            if (!st.ok()) return st.error();
        }
        access = make_local_tree_access(*tree);
        authenticate = [this](const std::string& credential) { return check(credential); };
        // Started after the loads. From here on, a failing return must stop the journal itself, as
        // the one for the port does, because stop() returns early while running is false.
        journal->start([this] { tree->on_storage_failure(); });

        HttpLimits limits;
        limits.max_body_bytes = options.max_body_bytes;
        limits.idle_timeout_ms = options.idle_timeout_ms;
        limits.request_timeout_ms = options.request_timeout_ms;
        limits.max_connections_per_address = options.max_connections_per_address;
        limits.new_connections_per_address = options.connection_rate;
        limits.allowed_origins = options.cors_origins;
        limits.max_stream_backlog = options.max_stream_backlog;
        limits.max_queued_bytes = options.max_queued_bytes;
        limits.answer_delay_ms = options.answer_delay_ms;
        limits.max_connections = connection_cap(descriptor_limit(), options.max_connections);
        http = std::make_unique<HttpServer>(limits, *this, options.threads);
        auto bound = http->start(options.host, options.port);
        if (!bound.ok()) {
            journal->stop();
            return bound.error();
        }
        port = bound.value();
        // Built after binding, since with port 0 the real number is known only then.
        const std::string origin = options.public_url.empty()
                                       ? "http://" + options.host + ":" + std::to_string(port)
                                       : options.public_url;
        identity->set_public_origin(origin);
        facebook->set_public_origin(origin);
        // stop() leaves this true, and the ticker would then end at once. No lock is needed, as no
        // ticker runs yet.
        tick_stop = false;
        ticker = std::thread([this] { run_ticker(); });
        running = true;
        return port;
    }

    void stop() {
        // Covers a second call and a start that failed: joining a thread that was never started,
        // or was already joined, would throw.
        if (!running) return;
        running = false;
        {
            // Set under the lock, so it cannot fall between the ticker's check and its wait, where
            // the notify would be lost.
            std::lock_guard lock(tick_mutex);
            tick_stop = true;
        }
        tick_wake.notify_all();
        // The ticker goes first because it calls into the tree and push; the journal stops after
        // the HTTP server, whose requests use it.
        ticker.join();
        http->stop();
        journal->stop();
        tree->hub().close_all();
        push->close_all();
    }
};

Server::Server(Options options) : m(std::make_unique<Impl>()) {
    m->options = std::move(options);
}

// Without the stop, destroying a ticker that is still running would end the process through
// std::terminate.
Server::~Server() {
    stop();
}

Result<std::uint16_t> Server::start() {
    return m->start();
}
void Server::stop() {
    m->stop();
}
std::uint16_t Server::port() const {
    return m->port;
}
// Always the bound host and port, even when public_url is set; only identity and the development
// provider are given that one.
std::string Server::url() const {
    return "http://" + m->options.host + ":" + std::to_string(m->port);
}
const std::string& Server::admin_token() const {
    return m->admin;
}
TreeService& Server::tree() {
    return *m->tree;
}
TreeAccess& Server::tree_access() {
    return *m->access;
}
Identity& Server::identity() {
    return *m->identity;
}
PushSender& Server::push() {
    return *m->push;
}

// Removing first keeps one entry per prefix. A replaced handler moves to the end of the list,
// which matters when prefixes overlap.
void Server::set_handler(const std::string& prefix, std::shared_ptr<HttpHandler> handler) {
    std::lock_guard lock(m->handlers_mutex);
    auto& list = m->handlers;
    std::erase_if(list, [&](const auto& entry) { return entry.first == prefix; });
    if (handler) list.emplace_back(prefix, std::move(handler));
}

std::size_t Server::open_connections() const {
    return m->http ? m->http->connection_count() : 0;
}

std::int64_t Server::queued_bytes() const {
    return m->http ? m->http->queued_bytes() : 0;
}

// -1 means that no journal has been opened yet.
int Server::storage_synchronous() const {
    return m->journal ? m->journal->synchronous() : -1;
}

}  // namespace tavrik::server
