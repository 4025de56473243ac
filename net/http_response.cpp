// Reading an answer's headers, the same for every transport.
#include <cctype>

#include "net/http_transport.h"

namespace tavrik::net {

std::string HttpResponse::header(std::string_view name) const {
    // Names are stored in lower case; the caller's may be in any.
    for (const auto& h : headers) {
        if (h.name.size() != name.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i)
            same = h.name[i] == std::tolower(static_cast<unsigned char>(name[i]));
        if (same) return h.value;
    }
    return {};
}

}  // namespace tavrik::net
