// The process-wide libcurl initialisation.
#include "net/curl_handles.h"

#include <mutex>

namespace tavrik::net {

void ensure_curl_initialised() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace tavrik::net
