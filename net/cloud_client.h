// CloudClient: everything the game asks of its cloud (the realtime tree, sign-in, remote
// configuration, analytics, the push channel, plain HTTP and pictures), as one interface
// with a real implementation over HTTP (HttpCloudClient) and an in-memory one for tests
// (FakeCloudClient).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "net/http_types.h"

namespace tavrik::net {

using RequestId = std::uint64_t;

// One typed analytics parameter: text, whole number or floating-point number.
struct AnalyticsParam {
    std::string name;
    std::variant<std::string, std::int64_t, double> value;
};

// Every operation starts work and returns at once; its outcome arrives later as an
// engine::AsyncResult posted to the sink the implementation was given (net/kinds.h says
// which kind and fields). Results are posted only from pump(), never from inside the call
// that started the work, so a handler can start more work while handling a result. Ids are
// unique per client and never 0.
//
// All calls belong to the game's thread.
class CloudClient {
public:
    virtual ~CloudClient() = default;

    // Advances all work without waiting; the app calls it once per frame.
    virtual void pump() = 0;

    // False while the cloud is away: requests keep failing without an answer or with 5xx.
    // A client that does not watch for it says true.
    virtual bool reachable() const { return true; }

    // --- realtime tree. A path that breaks the tree's key rules fails at once (its
    // result says why) and nothing is sent.
    // Replaces the node at path with the JSON text (k_db_write).
    virtual RequestId write_node(std::string_view path, std::string_view json) = 0;
    // Merges the JSON object's children into the node; keys may be paths below it and a
    // null deletes; all or nothing (k_db_write).
    virtual RequestId update_node(std::string_view path, std::string_view json) = 0;
    // Replaces the node at path with a text value (k_db_write).
    virtual RequestId write_text(std::string_view path, std::string_view text) = 0;
    virtual RequestId read(std::string_view path) = 0;    // k_db_read
    virtual RequestId exists(std::string_view path) = 0;  // k_db_exists
    // Watches path until remove_all_watches() (k_db_watch; k_db_watch_cancel if the
    // cloud ends it). A dropped connection is reopened with back-off.
    virtual RequestId watch(std::string_view path) = 0;
    // Ends every watch at once; nothing more is posted for them.
    virtual void remove_all_watches() = 0;

    // --- identity (k_auth). The signed-in user survives restarts through the app's
    // CredentialStore; signing in anonymously while a user is signed in keeps that user.
    virtual RequestId sign_in_anonymously() = 0;
    virtual RequestId sign_in_with_facebook(std::string_view access_token) = 0;
    // Links the Facebook account to the signed-in user, keeping its id. Fails with
    // "FEDERATED_USER_ID_ALREADY_LINKED" when the account belongs to another user.
    virtual RequestId link_facebook(std::string_view access_token) = 0;
    virtual RequestId unlink_facebook() = 0;
    // Forgets the signed-in user here and in the store; no result.
    virtual void sign_out() = 0;
    // The signed-in user's id, "" when none.
    virtual std::string user_id() const = 0;
    // A current identity token for the signed-in user, refreshed first if it is about to
    // expire (k_id_token).
    virtual RequestId request_id_token() = 0;

    // --- remote configuration
    virtual RequestId fetch_remote_config() = 0;  // k_remote_config
    // A value of the last successful fetch, "" when absent.
    virtual std::string remote_config_string(std::string_view key) const = 0;

    // --- analytics: logged events are sent in the background; nothing is posted. An
    // event that breaks the collector's limits (name, parameter count, text length) is
    // dropped with a log line.
    virtual void set_analytics_enabled(bool enabled) = 0;
    virtual void log_event(std::string_view name, std::vector<AnalyticsParam> params) = 0;

    // --- push channel: the device token (k_device_token) needs a signed-in user; once it
    // is known the client holds the channel open and posts every message (k_push,
    // k_push_notification).
    virtual RequestId request_device_token() = 0;

    // --- plain HTTP
    // POSTs body to an http:// or https:// address with the given headers (k_http).
    virtual RequestId http_post(std::string_view url, std::vector<HttpHeader> headers,
                                std::string body) = 0;
    // GETs a picture's bytes from an http:// or https:// address (k_picture).
    virtual RequestId load_picture(std::string_view url) = 0;
};

}  // namespace tavrik::net
