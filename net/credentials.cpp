// The text form of stored credentials.
#include "net/credentials.h"

#include <nlohmann/json.hpp>

namespace tavrik::net {

using nlohmann::json;

// Turns a credentials record into one compact JSON object and back. Encoding replaces bytes that
// are not valid UTF-8 instead of throwing, and decoding reports text that is not a JSON object as
// a parse error.
std::string encode_credentials(const StoredCredentials& c) {
    json doc = {{"uid", c.uid},
                {"refresh_token", c.refresh_token},
                {"provider", c.provider},
                {"device_token", c.device_token}};
    return doc.dump(-1, ' ', false, json::error_handler_t::replace);
}

Result<StoredCredentials> decode_credentials(const std::string& text) {
    json doc = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded() || !doc.is_object())
        return make_error(ErrorKind::parse, "stored credentials are not a JSON object");
    // A field holding another JSON type, such as a number, reads as "" just like a missing one.
    auto text_of = [&](const char* key) {
        auto it = doc.find(key);
        return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    StoredCredentials c{text_of("uid"), text_of("refresh_token"), text_of("provider"),
                        text_of("device_token")};
    return c;
}

}  // namespace tavrik::net
