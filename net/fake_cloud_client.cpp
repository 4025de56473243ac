// The in-memory tree, scripted identity and answers of FakeCloudClient.
#include "net/fake_cloud_client.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "net/client_context.h"
#include "net/tree_path.h"

namespace tavrik::net {

using nlohmann::json;

// Plays the cloud in memory for tests: a JSON tree with watches, scripted accounts, configuration,
// push messages and HTTP answers. A request takes the next id, works out its outcome at once
// against the current state, and puts the result in one queue; only pump() hands results to the
// sink. Requests ask take_failure() before they change what they act on, so a scripted failure or
// being offline leaves that state as it was. Changes to the tree go through notify_watches(),
// which queues a result for each watch whose value now differs.
struct FakeCloudClient::Impl {
    json root;
};

namespace {

std::string dump(const json& value) {
    // Compact text; invalid UTF-8 is replaced, where the default handler would throw.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

bool starts_with_path(const std::string& path, const std::string& prefix) {
    // Matches whole segments: the prefix "a/b" covers "a/b" and "a/b/c" but not "a/bc". An empty
    // prefix covers every path.
    return prefix.empty() || path == prefix ||
           (path.size() > prefix.size() && path.starts_with(prefix) && path[prefix.size()] == '/');
}

}  // namespace

FakeCloudClient::FakeCloudClient(engine::AsyncSink& sink)
    : m_sink(sink), m(std::make_unique<Impl>()) {}

FakeCloudClient::~FakeCloudClient() = default;

void FakeCloudClient::queue(engine::AsyncResult result) {
    // The wait is fixed when the result is queued, so a later change of m_latency does not touch
    // results already waiting.
    m_queue.emplace_back(m_latency, std::move(result));
}

void FakeCloudClient::pump() {
    // Results keep their order: one still waiting holds back those queued after it.
    for (auto& [wait, result] : m_queue) --wait;
    // A wait of 0 drops to -1 and is posted by the next pump(); a wait of 2 needs three. If the
    // first result waits 2 and the one behind it 0, both go out on the third pump().
    while (!m_queue.empty() && m_queue.front().first < 0) {
        m_sink.post(std::move(m_queue.front().second));
        m_queue.pop_front();
    }
}

void FakeCloudClient::fail_next(std::string kind, std::string error, int status) {
    // Holds one failure for each kind: a second call before the first is used replaces it. A
    // negative status leaves the choice to take_failure().
    m_fail[std::move(kind)] = {std::move(error), status};
}

bool FakeCloudClient::take_failure(const char* kind, engine::AsyncResult& result) {
    // Being offline does not use up a scripted failure; it stays for the first matching request
    // made once online again.
    if (m_offline) {
        result.ok = false;
        result.status = 0;
        result.fields["error"] = "Could not connect to server";
        return true;
    }
    auto it = m_fail.find(kind);
    if (it == m_fail.end()) return false;
    result.ok = false;
    bool tree = result.kind.starts_with("db_");
    // A status of 0 or more is taken as scripted. Otherwise results whose kind starts with "db_"
    // get 401 and the others 400.
    result.status = it->second.second >= 0 ? it->second.second : tree ? 401 : 400;
    result.fields["error"] = it->second.first;
    // Each scripted failure works once, and it is erased only after its status and error have been
    // copied out.
    m_fail.erase(it);
    return true;
}

// ---- tree -----------------------------------------------------------------------------

std::string FakeCloudClient::node(std::string_view path) const {
    auto segments = split_path(path);
    // A malformed path reads the same as a node that is not there.
    if (!segments) return "null";
    const json* found = find_in_tree(m->root, *segments);
    return found ? dump(*found) : "null";
}

void FakeCloudClient::notify_watches() {
    for (auto& [id, path] : m_watch_paths) {
        std::string text = node(path);
        std::string& last = m_watch_last[id];
        // Compares the whole text under the watched path, so a write that leaves the value as it
        // was is silent. A write to "a/b" can change what watches on "a", "a/b" and "a/b/c" see,
        // but not one on "x".
        if (text == last) continue;
        last = text;
        queue(make_result(k_db_watch, id, path, text != "null", text, 200));
    }
}

void FakeCloudClient::set_node(std::string_view path, std::string_view text) {
    auto segments = split_path(path);
    json value = json::parse(text, nullptr, /*allow_exceptions=*/false);
    // Changes the tree from the test's side: it queues no result of its own and is not listed in
    // m_writes, and a bad path or text that is not JSON is dropped without a word.
    if (!segments || value.is_discarded()) return;
    set_in_tree(m->root, *segments, std::move(value));
    notify_watches();
}

RequestId FakeCloudClient::write(const char* how, std::string_view path, std::string_view text) {
    RequestId id = m_next_id++;
    auto segments = split_path(path);
    auto result =
        make_result(k_db_write, id, segments ? join_path(*segments) : std::string(path), false);
    json value = json::parse(text, nullptr, /*allow_exceptions=*/false);
    bool patch = std::string_view(how) == "patch";
    // The order of these checks matters: a bad path or bad JSON reports its own error and does not
    // use up a scripted failure.
    if (!segments) {
        result.fields["error"] = segments.error().message;
    } else if (value.is_discarded() || (patch && !value.is_object())) {
        result.fields["error"] = patch ? "an update must be a JSON object" : "not JSON";
    } else if (!take_failure(k_db_write, result)) {
        // Recorded before the child paths are checked, so an update refused for a bad child path
        // is still listed, while a write stopped by an earlier check is not.
        m_writes.push_back({how, result.path, std::string(text)});
        if (patch) {
            // Every child path is checked before anything changes: all or nothing.
            std::vector<std::pair<PathSegments, json>> changes;
            for (auto& [key, child] : value.items()) {
                auto rel = split_path(key);
                // An empty child path would mean the updated node itself, so it is refused like a
                // malformed one.
                if (!rel || rel->empty()) {
                    result.fields["error"] = "bad child path: " + key;
                    queue(std::move(result));
                    return id;
                }
                // Keys may be paths of their own: updating "a" with the key "b/c" sets "a/b/c" and
                // leaves the other children of "a" alone.
                PathSegments full = *segments;
                full.insert(full.end(), rel->begin(), rel->end());
                changes.emplace_back(std::move(full), std::move(child));
            }
            for (auto& [full, child] : changes) set_in_tree(m->root, full, std::move(child));
        } else {
            set_in_tree(m->root, *segments, std::move(value));
        }
        result.ok = true;
        result.status = 204;
        // Called before the write's own result is queued, so the watch results caused by a write
        // arrive ahead of its answer.
        notify_watches();
    }
    queue(std::move(result));
    return id;
}

RequestId FakeCloudClient::write_node(std::string_view path, std::string_view text) {
    return write("put", path, text);
}

RequestId FakeCloudClient::update_node(std::string_view path, std::string_view text) {
    return write("patch", path, text);
}

RequestId FakeCloudClient::write_text(std::string_view path, std::string_view text) {
    // Encodes the text as a JSON string first, so hi is written, and listed in m_writes, as "hi"
    // with its quotes.
    return write("put", path, dump(json(std::string(text))));
}

RequestId FakeCloudClient::read(std::string_view path) {
    RequestId id = m_next_id++;
    auto segments = split_path(path);
    auto result = make_result(k_db_read, id, segments ? join_path(*segments) : std::string(path),
                              false, "null");
    if (!segments) {
        result.fields["error"] = segments.error().message;
    } else if (!take_failure(k_db_read, result)) {
        result.data = node(path);
        // A missing node is an answer and not an error: ok is false, but the status is 200 and no
        // error field is set.
        result.ok = result.data != "null";
        result.status = 200;
    }
    queue(std::move(result));
    return id;
}

RequestId FakeCloudClient::exists(std::string_view path) {
    RequestId id = m_next_id++;
    auto segments = split_path(path);
    auto result =
        make_result(k_db_exists, id, segments ? join_path(*segments) : std::string(path), false);
    if (!segments) {
        result.fields["error"] = segments.error().message;
    } else if (!take_failure(k_db_exists, result)) {
        // A stored null and a missing node both count as not existing. Failures are scripted under
        // this request's own kind, so one meant for read() is not used up here.
        result.ok = node(path) != "null";
        result.status = 200;
    }
    queue(std::move(result));
    return id;
}

RequestId FakeCloudClient::watch(std::string_view path) {
    RequestId id = m_next_id++;
    auto segments = split_path(path);
    if (!segments) {
        auto r = make_result(k_db_watch_cancel, id, std::string(path), false);
        r.fields["error"] = segments.error().message;
        queue(std::move(r));
        return id;
    }
    auto probe = make_result(k_db_watch_cancel, id, join_path(*segments), false);
    // The failure is looked up under k_db_watch but reported as a k_db_watch_cancel result, and
    // the watch is never registered.
    if (take_failure(k_db_watch, probe)) {
        queue(std::move(probe));
        return id;
    }
    m_watch_paths[id] = join_path(*segments);
    std::string text = node(m_watch_paths[id]);
    // Remembers the value sent as the first result, so the next notify_watches() does not send it
    // again unless it has changed.
    m_watch_last[id] = text;
    queue(make_result(k_db_watch, id, m_watch_paths[id], text != "null", text, 200));
    return id;
}

void FakeCloudClient::remove_all_watches() {
    m_watch_paths.clear();
    m_watch_last.clear();
    // Results already queued for the removed watches go too, or they would arrive after the
    // removal. Cancel results have another kind and stay queued.
    std::erase_if(m_queue, [](const auto& q) { return q.second.kind == k_db_watch; });
}

void FakeCloudClient::cancel_watches(std::string_view path) {
    auto segments = split_path(path);
    if (!segments) return;
    std::string prefix = join_path(*segments);
    for (auto it = m_watch_paths.begin(); it != m_watch_paths.end();) {
        // Cancels watches at the path and below it; a watch on a parent stays.
        if (!starts_with_path(it->second, prefix)) {
            ++it;
            continue;
        }
        auto r = make_result(k_db_watch_cancel, it->first, it->second, false);
        r.fields["error"] = "Permission denied";
        queue(std::move(r));
        // The id is read from the iterator here, before the entry it points to is erased on the
        // next line.
        m_watch_last.erase(it->first);
        it = m_watch_paths.erase(it);
    }
}

// ---- identity -------------------------------------------------------------------------

std::string FakeCloudClient::sign_in_as(const std::string& uid) {
    if (!uid.empty()) return uid;
    // The scripted uid is used once, as exchange() leaves it empty. After that the counter gives
    // "fake-uid-1", "fake-uid-2" and so on.
    if (!m_next_anonymous_uid.empty()) return std::exchange(m_next_anonymous_uid, {});
    return "fake-uid-" + std::to_string(++m_uid_counter);
}

RequestId FakeCloudClient::sign_in_anonymously() {
    RequestId id = m_next_id++;
    auto r = make_result(k_auth, id, {}, true);
    r.fields["op"] = k_auth_anonymous;
    // take_failure() comes first so that a scripted failure is used even with a user signed in.
    // Without one, a signed-in user keeps the same uid and provider and the result is ok.
    if (!take_failure(k_auth, r) && m_uid.empty()) {
        m_uid = sign_in_as({});
        m_provider = "anonymous";
    }
    // After a failure this is the user who is still signed in, "" if there is none.
    r.fields["uid"] = m_uid;
    queue(std::move(r));
    return id;
}

void FakeCloudClient::add_facebook_account(std::string access_token, std::string uid) {
    // An empty uid stands for an account that has no user yet; signing in or linking gives it one.
    m_facebook[std::move(access_token)] = std::move(uid);
}

RequestId FakeCloudClient::sign_in_with_facebook(std::string_view access_token) {
    RequestId id = m_next_id++;
    auto r = make_result(k_auth, id, {}, true);
    r.fields["op"] = k_auth_facebook;
    auto account = m_facebook.find(std::string(access_token));
    if (!take_failure(k_auth, r)) {
        if (account == m_facebook.end()) {
            r.ok = false;
            r.fields["error"] = "INVALID_IDP_RESPONSE";
        } else {
            // The new uid is stored with the account, so the next sign-in with the same token
            // returns the same user. A scripted anonymous uid still waiting is used up here as
            // well.
            if (account->second.empty()) account->second = sign_in_as({});
            m_uid = account->second;
            m_provider = "facebook.com";
        }
    }
    r.fields["uid"] = m_uid;
    queue(std::move(r));
    return id;
}

RequestId FakeCloudClient::link_facebook(std::string_view access_token) {
    RequestId id = m_next_id++;
    auto r = make_result(k_auth, id, {}, false);
    r.fields["op"] = k_auth_link;
    auto account = m_facebook.find(std::string(access_token));
    if (!take_failure(k_auth, r)) {
        if (m_uid.empty()) {
            r.fields["error"] = "NOT_SIGNED_IN";
        } else if (account == m_facebook.end()) {
            r.fields["error"] = "INVALID_IDP_RESPONSE";
        } else if (!account->second.empty() && account->second != m_uid) {
            r.fields["error"] = "FEDERATED_USER_ID_ALREADY_LINKED";
        } else {
            account->second = m_uid;
            m_provider = "facebook.com";
            r.ok = true;
        }
    }
    r.fields["uid"] = m_uid;
    queue(std::move(r));
    return id;
}

RequestId FakeCloudClient::unlink_facebook() {
    RequestId id = m_next_id++;
    auto r = make_result(k_auth, id, {}, false);
    r.fields["op"] = k_auth_unlink;
    if (!take_failure(k_auth, r)) {
        if (m_uid.empty()) {
            r.fields["error"] = "NOT_SIGNED_IN";
        } else {
            // The tokens stay known but lose their user, so a later sign-in with one of them gets
            // a new uid. Unlinking also succeeds when the user had no linked account.
            for (auto& [token, uid] : m_facebook)
                if (uid == m_uid) uid.clear();
            m_provider = "anonymous";
            r.ok = true;
        }
    }
    r.fields["uid"] = m_uid;
    queue(std::move(r));
    return id;
}

void FakeCloudClient::sign_out() {
    // Only the identity is cleared: the tree, the watches and the queued results stay as they are,
    // and no result is queued.
    m_uid.clear();
    m_provider.clear();
}

RequestId FakeCloudClient::request_id_token() {
    RequestId id = m_next_id++;
    auto r = make_result(k_id_token, id, {}, !m_uid.empty(),
                         m_uid.empty() ? std::string() : "fake-id-token-" + m_uid);
    if (m_uid.empty()) r.fields["error"] = "NOT_SIGNED_IN";
    // The result already carries the token at this point, so a failure has to take it out again.
    if (take_failure(k_id_token, r)) r.data.clear();
    queue(std::move(r));
    return id;
}

// ---- configuration, analytics, push, HTTP ---------------------------------------------

void FakeCloudClient::set_remote_config(std::string key, std::string value) {
    m_config_remote[std::move(key)] = std::move(value);
}

RequestId FakeCloudClient::fetch_remote_config() {
    RequestId id = m_next_id++;
    auto r = make_result(k_remote_config, id, {}, true, {}, 200);
    if (!take_failure(k_remote_config, r)) {
        // Values set by set_remote_config() become readable only here. The copy replaces the whole
        // earlier set, and a failed fetch leaves the earlier values in use.
        m_config = m_config_remote;
        r.data = remote_config_string("kx_config");
        r.fields["state"] = m_config.empty() ? "NO_TEMPLATE" : "UPDATE";
    }
    queue(std::move(r));
    return id;
}

std::string FakeCloudClient::remote_config_string(std::string_view key) const {
    auto it = m_config.find(std::string(key));
    // A key that is not there reads the same as one set to "".
    return it == m_config.end() ? std::string() : it->second;
}

void FakeCloudClient::log_event(std::string_view name, std::vector<AnalyticsParam> params) {
    if (m_analytics) m_events.push_back({std::string(name), std::move(params)});
}

RequestId FakeCloudClient::request_device_token() {
    RequestId id = m_next_id++;
    auto r = make_result(k_device_token, id, {}, !m_uid.empty());
    // The sign-in check comes first, so a request without a user leaves a scripted failure unused,
    // unlike request_id_token().
    if (m_uid.empty()) {
        r.fields["error"] = "NOT_SIGNED_IN";
    } else if (!take_failure(k_device_token, r)) {
        // Made on the first successful request and then kept, so later requests return the same
        // token.
        if (m_device_token.empty()) m_device_token = "fake-device-token";
        r.data = m_device_token;
    }
    queue(std::move(r));
    return id;
}

void FakeCloudClient::deliver_push(std::string data_json, std::string title, std::string body) {
    // Either a title or a body is enough to make this a notification; without both it is a plain
    // data push.
    bool notify = !title.empty() || !body.empty();
    auto r = make_result(notify ? k_push_notification : k_push, 0, {}, true, std::move(data_json));
    // Shares the counter with the request ids, so each push also skips one request id. The
    // result's own id is 0, as no request asked for it.
    r.fields["message_id"] = "fake-message-" + std::to_string(m_next_id++);
    if (notify) {
        r.fields["title"] = std::move(title);
        r.fields["body"] = std::move(body);
    }
    queue(std::move(r));
}

void FakeCloudClient::set_http_answer(std::string url, int status, std::string body) {
    m_http[std::move(url)] = {status, std::move(body)};
}

RequestId FakeCloudClient::http_post(std::string_view url, std::vector<HttpHeader> headers,
                                     std::string body) {
    RequestId id = m_next_id++;
    // Answers are looked up without the query, so a URL given to set_http_answer() must have none
    // to be found. Without a "?" find() returns npos and substr() keeps the whole URL.
    std::string address(url.substr(0, url.find('?')));
    // Recorded with its full URL before the failure check, so posts that fail are listed too.
    m_posts.push_back({std::string(url), std::move(headers), std::move(body)});
    // 404 stands unless a scripted answer or a failure replaces it.
    auto r = make_result(k_http, id, address, false, {}, 404);
    if (!take_failure(k_http, r)) {
        auto it = m_http.find(address);
        if (it != m_http.end()) {
            r.status = it->second.first;
            r.data = it->second.second;
        }
        r.ok = r.status >= 200 && r.status < 300;
    }
    queue(std::move(r));
    return id;
}

void FakeCloudClient::set_picture(std::string url, std::string bytes) {
    m_pictures[std::move(url)] = std::move(bytes);
}

RequestId FakeCloudClient::load_picture(std::string_view url) {
    RequestId id = m_next_id++;
    auto r = make_result(k_picture, id, std::string(url), false, {}, 404);
    if (!take_failure(k_picture, r)) {
        // Looked up by the full URL, query included, unlike http_post().
        auto it = m_pictures.find(std::string(url));
        if (it != m_pictures.end()) {
            r.ok = true;
            r.status = 200;
            r.data = it->second;
        } else {
            r.fields["error"] = "HTTP 404";
        }
    }
    queue(std::move(r));
    return id;
}

}  // namespace tavrik::net
