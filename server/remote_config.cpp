// Remote configuration: loading the parameter file and answering fetches.
#include "server/remote_config.h"

#include "protocol/cloud.h"
#include "server/own_files.h"
#include "server/request_parse.h"
#include "server/secrets.h"

namespace tavrik::server {

// Turns a flat JSON object of strings into a parameter set and answers fetches from it. load_file
// reads the text and parse_text fills the entries, marks the set as present and derives its ETag;
// one value that is not a string fails the whole load. handle then only reads these fields, and
// picks its answer by whether a set was loaded, whether the caller's tag matches and whether there
// are entries.
Result<RemoteConfig> RemoteConfig::parse_text(std::string_view text) {
    auto doc = parse_json(text, 4);
    if (!doc.ok()) return make_error(ErrorKind::parse, "configuration: " + doc.error().message);
    if (!doc->is_object())
        return make_error(ErrorKind::invalid, "configuration: expected an object of name → string");
    RemoteConfig config;
    config.m_present = true;
    for (const auto& [name, value] : doc->items()) {
        if (!value.is_string()) {
            return make_error(ErrorKind::invalid,
                              "configuration: the value of \"" + name + "\" is not a string");
        }
        config.m_entries[name] = value.get<std::string>();
    }
    // The hash covers the parsed document written out again, so a change in the file's spacing
    // alone keeps the tag.
    config.m_etag = "etag-" + sha256_hex(dump_json(*doc)).substr(0, 24);
    return config;
}

Result<RemoteConfig> RemoteConfig::load_file(const std::string& path) {
    auto text = read_whole_file(path, 16u << 20);
    if (!text.ok()) return text.error();
    auto config = parse_text(text.value());
    if (!config.ok()) return make_error(config.error().kind, path + ": " + config.error().message);
    return config;
}

// True means an answer was sent, errors included; false leaves the exchange untouched for another
// handler.
bool RemoteConfig::handle(const std::shared_ptr<Exchange>& exchange) const {
    const HttpRequest& req = exchange->request();
    const std::string_view path = req.path();
    const auto& prefix = protocol::k_config_prefix;
    const auto& suffix = protocol::k_config_suffix;
    // The strict size test comes first: it keeps prefix and suffix from overlapping and leaves at
    // least one character for the project.
    if (path.size() <= prefix.size() + suffix.size() || path.substr(0, prefix.size()) != prefix ||
        path.substr(path.size() - suffix.size()) != suffix) {
        return false;
    }
    const std::string_view project =
        path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
    // The project must be a single path segment. Its name is not used further, so each project
    // gets the same set.
    if (project.find('/') != std::string_view::npos) return false;
    if (req.method != "POST") {
        exchange->respond(HttpResponse::error(405, "POST only"));
        return true;
    }
    // An empty body is accepted, and a JSON object is checked for its form only; nothing in it
    // changes the answer.
    if (!req.body.empty()) {
        auto body = parse_json(req.body, 8);
        if (!body.ok() || !body->is_object()) {
            exchange->respond(json_response(400, {{"error",
                                                   {{"code", 400},
                                                    {"message", "Invalid JSON payload"},
                                                    {"status", "INVALID_ARGUMENT"}}}}));
            return true;
        }
    }
    if (!m_present) {
        exchange->respond(json_response(200, {{"state", "NO_TEMPLATE"}}));
        return true;
    }
    HttpResponse r;
    r.headers.push_back({"ETag", m_etag});
    // The header is compared as a whole, so a list of tags does not match and gets the full
    // answer.
    if (req.header("if-none-match") == m_etag) {
        r.body = R"({"state":"NO_CHANGE"})";
    } else if (m_entries.empty()) {
        r.body = R"({"state":"EMPTY_CONFIG"})";
    } else {
        Json entries = Json::object();
        for (const auto& [k, v] : m_entries) entries[k] = v;
        r.body = dump_json({{"entries", entries}, {"state", "UPDATE"}});
    }
    exchange->respond(std::move(r));
    return true;
}

}  // namespace tavrik::server
