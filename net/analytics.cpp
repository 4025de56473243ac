// Checking analytics events and building the collector's body.
#include "net/analytics.h"

#include <nlohmann/json.hpp>

#include "protocol/cloud.h"

namespace tavrik::net {

using nlohmann::json;

namespace {

// Checks analytics events, writes each as a JSON text and joins such texts into one body for
// sending. `analytics_event_json` returns an error at the first broken limit, so no partial event
// comes out, and `analytics_batch_json` parses its results again. Event and parameter names share
// one rule: an ASCII letter, then letters, digits or underscores, up to the protocol's length.
bool name_ok(std::string_view name) {
    if (name.empty() || name.size() > protocol::k_max_event_name) return false;
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!letter(name[0])) return false;
    for (char c : name)
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '_') return false;
    return true;
}

Error broken(const char* why) {
    return make_error(ErrorKind::invalid, why);
}

}  // namespace

Result<std::string> analytics_event_json(std::string_view name,
                                         const std::vector<AnalyticsParam>& params) {
    if (!name_ok(name)) return broken("bad event name");
    if (params.size() > protocol::k_max_event_params) return broken("too many parameters");
    json p = json::object();
    for (const auto& param : params) {
        if (!name_ok(param.name)) return broken("bad parameter name");
        if (const auto* text = std::get_if<std::string>(&param.value)) {
            // The limit counts bytes, so a letter outside ASCII uses up more than one.
            if (text->size() > protocol::k_max_param_value)
                return broken("text parameter too long");
            // A repeated parameter name overwrites the earlier value, though both count towards
            // the limit above.
            p[param.name] = *text;
        } else if (const auto* whole = std::get_if<std::int64_t>(&param.value)) {
            p[param.name] = *whole;
        } else {
            p[param.name] = std::get<double>(param.value);
        }
    }
    const json event = {{"name", std::string(name)}, {"params", std::move(p)}};
    // With `replace`, invalid UTF-8 in a text value becomes a replacement character; the default
    // handler would throw.
    return event.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string analytics_batch_json(std::string_view app_instance_id, std::string_view user_id,
                                 const std::vector<std::string>& events) {
    json list = json::array();
    for (const std::string& e : events) {
        // An event that doesn't parse is left out and the others still go; if none parses,
        // "events" is an empty array.
        json event = json::parse(e, nullptr, /*allow_exceptions=*/false);
        if (!event.is_discarded()) list.push_back(std::move(event));
    }
    json body = {{"app_instance_id", std::string(app_instance_id)}, {"events", std::move(list)}};
    // Without a user id the key is absent, not an empty string.
    if (!user_id.empty()) body["user_id"] = std::string(user_id);
    return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace tavrik::net
