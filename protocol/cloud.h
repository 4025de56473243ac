// Endpoint paths, header, query and event names that tavrik-cloud serves and net/ speaks.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavrik::protocol {

// ---- Realtime tree -------------------------------------------------------------------
// Every other path ending in ".json" is a tree node: GET, PUT, PATCH, POST, DELETE
// "/<keys>.json" (rest_target() in protocol/path.h builds it). Credentials go in the
// query parameter `auth` or as "Authorization: Bearer <token>": a user's ID token, or the
// administrator token from the file `admin-token` in the cloud's data folder.
inline constexpr std::string_view k_tree_suffix = ".json";

// Query parameters of tree requests. `orderBy`, `startAt`, `endAt` and `equalTo` take
// JSON text ("\"$key\"", "\"$value\"", "\"child/path\"", 5, "\"text\""); `shallow` takes
// "true" and combines with no other query; `print` takes "silent" (writes answer 204) or
// "pretty"; `ns` is accepted and ignored (one namespace per cloud).
inline constexpr std::string_view k_param_auth = "auth";
inline constexpr std::string_view k_param_shallow = "shallow";
inline constexpr std::string_view k_param_print = "print";
inline constexpr std::string_view k_param_order_by = "orderBy";
inline constexpr std::string_view k_param_start_at = "startAt";
inline constexpr std::string_view k_param_end_at = "endAt";
inline constexpr std::string_view k_param_equal_to = "equalTo";
inline constexpr std::string_view k_param_limit_to_first = "limitToFirst";
inline constexpr std::string_view k_param_limit_to_last = "limitToLast";
inline constexpr std::string_view k_param_namespace = "ns";
inline constexpr std::string_view k_param_api_key = "key";

// Headers. Names compare without regard to case.
inline constexpr std::string_view k_header_authorization = "Authorization";
inline constexpr std::string_view k_header_etag_request = "X-Firebase-ETag";  // "true" on GET
inline constexpr std::string_view k_header_etag = "ETag";                     // in answers
inline constexpr std::string_view k_header_if_match = "if-match";             // PUT, PATCH, DELETE
inline constexpr std::string_view k_header_if_none_match = "if-none-match";   // GET
inline constexpr std::string_view k_header_method_override = "X-HTTP-Method-Override";
// A write conditioned on other nodes than the one it writes: a JSON list of [full tree path,
// ETag] pairs ([["match_queue/1_5","3f…"]], at most 16), on a PUT or PATCH that also carries
// `if-match` (any tag). The write is made only when every named node still has its tag, and
// then answers the first named node's new ETag; on 412 the answer is the first node whose tag
// differs, with its ETag. Every named node must be readable by the caller (else 401). So a
// multi-path update at a common ancestor (the root) can be as conditional as a write of one
// node, without the ancestor's tag. A tree that does not know the header checks `if-match`
// against the written location and refuses, so the write is never made unconditionally.
inline constexpr std::string_view k_header_if_match_nodes = "X-Tavrik-If-Match-Nodes";
inline constexpr std::string_view k_event_stream_type = "text/event-stream";

// Watch streams: GET with "Accept: text/event-stream" on a tree path. Frames are
// "event: <name>\ndata: <JSON>\n\n". `put` and `patch` carry {"path":"/…","data":…} with
// the path relative to the watched node ("/" is the node itself); the first event is
// `put` at "/" with the whole node (null when missing). In a `patch` each key of data is
// a path below the event's path, and may itself contain "/" (a multi-path update):
// replace the node at path + "/" + key with its value, null deleting it. `keep-alive`
// carries null; `cancel` (the reader lost access) and `auth_revoked` (the token
// expired) end the stream.
//
// Several watches on one stream: GET "/.json?watch=<path>&watch=<path>…" with
// "Accept: text/event-stream" (paths relative to the URL's node, percent-encoded, at most
// k_max_watches_per_stream). Each path is a watch of its own, with the rules checked for it
// as for a single watch and counted against the account's watches; the stream counts as one
// connection. Every frame of path i is preceded by the line "watch: <i>" (i its place in the
// query, from 0), so its event reads as a single watch's would: its first `put`, then its
// changes, and a `cancel` that ends that path's watch only (a path the reader may not read is
// cancelled at once). `keep-alive` and `auth_revoked` come untagged, for the whole stream;
// the stream ends once every path is cancelled. A tree that does not serve this shape answers
// 400 (an unknown query parameter), and the client watches each path on a stream of its own.
inline constexpr std::string_view k_param_watch = "watch";
inline constexpr std::string_view k_field_watch = "watch";
inline constexpr std::size_t k_max_watches_per_stream = 50;
inline constexpr std::string_view k_event_put = "put";
inline constexpr std::string_view k_event_patch = "patch";
inline constexpr std::string_view k_event_keep_alive = "keep-alive";
inline constexpr std::string_view k_event_cancel = "cancel";
inline constexpr std::string_view k_event_auth_revoked = "auth_revoked";

// Server values inside written data.
inline constexpr std::string_view k_server_value = ".sv";
inline constexpr std::string_view k_server_timestamp = "timestamp";
inline constexpr std::string_view k_server_increment = "increment";

// ---- Identity (the paths of the hosted identity service's local emulator) -------------
// `key=` is accepted on all of them; the cloud checks it only when started with
// --api-key. ID tokens are ES256 JWTs valid for one hour.
inline constexpr std::string_view k_sign_up = "/identitytoolkit.googleapis.com/v1/accounts:signUp";
inline constexpr std::string_view k_sign_in_with_idp =
    "/identitytoolkit.googleapis.com/v1/accounts:signInWithIdp";
inline constexpr std::string_view k_lookup = "/identitytoolkit.googleapis.com/v1/accounts:lookup";
inline constexpr std::string_view k_update = "/identitytoolkit.googleapis.com/v1/accounts:update";
inline constexpr std::string_view k_refresh_token = "/securetoken.googleapis.com/v1/token";
inline constexpr std::string_view k_provider_facebook = "facebook.com";
inline constexpr std::string_view k_provider_anonymous = "anonymous";

// ---- Development Facebook ------------------------------------------------------------
// POST {"name":"Alice Example"} → {"access_token","token_type":"bearer","expires_in",
// "user_id","name"}. The same name is always the same Facebook user.
inline constexpr std::string_view k_dev_facebook_token = "/dev/facebook/token";
// GET "<k_graph_me>?fields=picture.height(145).width(145),name&access_token=<T>" (or the
// token as a bearer) → {"id","name","picture":{"data":{"url","width","height",
// "is_silhouette"}}}; the url is the user's picture below k_dev_facebook_picture.
inline constexpr std::string_view k_graph_me = "/graph/v2.12/me";
inline constexpr std::string_view k_dev_facebook_picture = "/dev/facebook/picture/";  // <id>.png

// ---- Remote configuration ------------------------------------------------------------
// POST "/firebaseremoteconfig.googleapis.com/v1/projects/<project>/namespaces/firebase:fetch"
// with {app_instance_id, app_id, language_code, sdk_version} and If-None-Match: the last
// ETag. Answers {"entries":{…},"state":"UPDATE"} with an ETag, or {"state":"NO_CHANGE"}
// when the ETag still matches; "NO_TEMPLATE" when the cloud has no configuration.
inline constexpr std::string_view k_config_prefix =
    "/firebaseremoteconfig.googleapis.com/v1/projects/";
inline constexpr std::string_view k_config_suffix = "/namespaces/firebase:fetch";
inline constexpr std::string_view k_config_key = "kx_config";  // the game's configuration text
inline std::string config_fetch_path(std::string_view project) {
    return std::string(k_config_prefix) + std::string(project) + std::string(k_config_suffix);
}

// ---- Analytics -----------------------------------------------------------------------
// POST {"app_instance_id","user_id"?,"events":[{"name","params":{…}}]}: at most 25
// events, names of 1 to 40 letters, digits and "_" starting with a letter, at most 25
// params each, string values at most 100 characters. 204 when stored, 400 otherwise.
inline constexpr std::string_view k_analytics_collect = "/mp/collect";
inline constexpr std::size_t k_max_event_name = 40;
inline constexpr std::size_t k_max_event_params = 25;
inline constexpr std::size_t k_max_param_value = 100;
inline constexpr std::size_t k_max_events_per_request = 25;

// ---- Push channel --------------------------------------------------------------------
// A device registers with its user's ID token as a bearer: POST k_push_register with
// {} or {"token":"<old token>"} → {"token":"<device token>"}. It then holds
// GET k_push_stream?token=<device token> with "Accept: text/event-stream": `message`
// events carry {"message_id","data":{…strings…},"notification":{"title","body"}?};
// `keep-alive` as on watches. Messages sent while the device is away wait (a bounded
// number) until it reconnects. POST k_push_unregister {"token"} forgets a token.
inline constexpr std::string_view k_push_register = "/tavrik/push/v1/register";
inline constexpr std::string_view k_push_unregister = "/tavrik/push/v1/unregister";
inline constexpr std::string_view k_push_stream = "/tavrik/push/v1/stream";
inline constexpr std::string_view k_event_push_message = "message";
// The send side, with the administrator token as bearer:
// POST "/fcm.googleapis.com/v1/projects/<project>/messages:send" with
// {"message":{"token","notification":{"title","body"}?,"data":{"k":"string"}}} →
// {"name":"projects/<project>/messages/<id>"}; an unknown token answers 404 with
// error.details[0].errorCode "UNREGISTERED".
inline constexpr std::string_view k_push_send_prefix = "/fcm.googleapis.com/v1/projects/";
inline constexpr std::string_view k_push_send_suffix = "/messages:send";
inline std::string push_send_path(std::string_view project) {
    return std::string(k_push_send_prefix) + std::string(project) + std::string(k_push_send_suffix);
}

}  // namespace tavrik::protocol
