// The kinds of AsyncResult the network layer posts, and what each one carries.
//
// Every result goes to the runtime's AsyncSink and reaches every live element between
// frames; an element acts only on the kinds and exact paths it recognises. Paths are in
// their normal form: keys joined by "/", no leading or trailing slash ("users/abc/profile").
// `request` is the id the starting call returned. `fields["error"]` holds a short reason
// whenever something failed (never a credential).
#pragma once

namespace tavrik::net {

// --- realtime tree ---------------------------------------------------------------------
// write_node / update_node / write_text. ok: the write went through. status: the HTTP
// status (0 when no answer came). fields: "error".
inline constexpr char k_db_write[] = "db_write";
// read. ok: the node exists. data: the node as JSON text ("null" when missing or failed).
// status; fields: "error" when the read itself failed (then ok is false too).
inline constexpr char k_db_read[] = "db_read";
// exists. ok: the node exists. status; fields: "error".
inline constexpr char k_db_exists[] = "db_exists";
// watch. Posted with the whole node when the watch starts, after every change, and again
// after every reconnection. ok: the node exists; data: the node as JSON text ("null" when
// missing). request: the watch's id.
inline constexpr char k_db_watch[] = "db_watch";
// The cloud ended a watch because its reader may no longer read the path. The watch is
// gone; nothing more comes for it. fields: "error".
inline constexpr char k_db_watch_cancel[] = "db_watch_cancel";

// --- identity --------------------------------------------------------------------------
// Every sign-in step. fields: "op" (one of the k_auth_* below), "uid" (the signed-in
// user's id after the step, "" if none), "error" (the cloud's code, for example
// "FEDERATED_USER_ID_ALREADY_LINKED"). ok: the step succeeded.
inline constexpr char k_auth[] = "auth";
inline constexpr char k_auth_anonymous[] = "anonymous";
inline constexpr char k_auth_facebook[] = "facebook";
inline constexpr char k_auth_link[] = "link";
inline constexpr char k_auth_unlink[] = "unlink";
// Posted only when a background token refresh found the stored credential dead: the user
// is signed out from then on (ok false, "error" the cloud's code).
inline constexpr char k_auth_refresh[] = "refresh";
// request_id_token. ok; data: the identity token (a bearer credential: keep it out of
// logs and files).
inline constexpr char k_id_token[] = "id_token";

// --- remote configuration --------------------------------------------------------------
// fetch_remote_config. ok: the fetch succeeded (a "no change" answer keeps the values of
// the last fetch). data: the value of "kx_config" ("" when the cloud has none). fields:
// "state" (UPDATE, NO_CHANGE, NO_TEMPLATE or EMPTY_CONFIG).
inline constexpr char k_remote_config[] = "remote_config";

// --- push channel ----------------------------------------------------------------------
// request_device_token, and again whenever the cloud issues a new token. ok; data: the
// device's push token.
inline constexpr char k_device_token[] = "device_token";
// A data message. data: the message's data object as JSON text; fields: "message_id".
inline constexpr char k_push[] = "push";
// A message with a notification (shown by the system). data: its data object as JSON
// text; fields: "message_id", "title", "body".
inline constexpr char k_push_notification[] = "push_notification";

// --- plain HTTP ------------------------------------------------------------------------
// http_post. path: the address (without its query). status; ok: status 2xx; data: the
// answer's body; fields: "error" when no answer came, "content_type".
inline constexpr char k_http[] = "http";
// load_picture. path: the address; status; ok: status 2xx and some bytes; data: the
// picture's bytes as they came (decoding them is the platform's work); fields:
// "content_type", "error".
inline constexpr char k_picture[] = "picture";

// --- Facebook --------------------------------------------------------------------------
// FacebookLogin::login completed, whatever its outcome. fields: "status" (one of the
// k_facebook_* status texts); ok: the status is AUTHORISED.
inline constexpr char k_facebook_login[] = "facebook_login";
// FacebookLogin::graph_request. path: the Graph path as requested; status; ok: 2xx; data:
// the answer's JSON text; fields: "error".
inline constexpr char k_graph[] = "graph";

inline constexpr char k_facebook_authorised[] = "AUTHORISED";
inline constexpr char k_facebook_processing[] = "PROCESSING";
inline constexpr char k_facebook_failed[] = "FAILED";
inline constexpr char k_facebook_idle[] = "IDLE";

}  // namespace tavrik::net
