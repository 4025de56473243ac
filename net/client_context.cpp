// Shared helpers of the cloud client's parts.
#include "net/client_context.h"

#include <nlohmann/json.hpp>

#include "protocol/cloud.h"
#include "protocol/path.h"

namespace tavrik::net {

std::string ClientContext::endpoint(std::string_view path) const {
    std::string url = settings.cloud_url + std::string(path);
    // The key is joined with "?", so path must not carry a query of its own. It is appended as it
    // stands, and only the key is percent-encoded here, which keeps a "&" or "=" inside it from
    // splitting the parameter.
    if (!settings.api_key.empty())
        url += "?" + std::string(protocol::k_param_api_key) + "=" +
               protocol::percent_encode(settings.api_key);
    return url;
}

engine::AsyncResult make_result(const char* kind, std::uint64_t request, std::string path, bool ok,
                                std::string data, int status) {
    engine::AsyncResult r;
    r.kind = kind;
    r.request = request;
    r.path = std::move(path);
    r.ok = ok;
    r.data = std::move(data);
    r.status = status;
    return r;
}

std::string answer_error(const HttpResponse& response) {
    using nlohmann::json;
    if (!response.body.empty()) {
        // With exceptions off, a body that is not JSON gives a discarded value; is_object() is
        // then false and the fallbacks below answer instead.
        json doc = json::parse(response.body, nullptr, /*allow_exceptions=*/false);
        if (doc.is_object()) {
            auto e = doc.find("error");
            if (e != doc.end() && e->is_string()) return e->get<std::string>();
            if (e != doc.end() && e->is_object()) {
                auto m = e->find("message");
                if (m != e->end() && m->is_string()) {
                    std::string text = m->get<std::string>();
                    // "INVALID_IDP_RESPONSE : detail" names its code first.
                    if (auto cut = text.find(" :"); cut != std::string::npos) text.resize(cut);
                    return text;
                }
            }
        }
    }
    // Reached when the body is empty or has no usable "error". With no transport reason either, a
    // status of 503 gives "HTTP 503".
    if (!response.error.empty()) return response.error;
    return "HTTP " + std::to_string(response.status);
}

}  // namespace tavrik::net
