// RAII owners of libcurl's handles, so no path through the transport leaks one.
#pragma once

#include <memory>

#include <curl/curl.h>

namespace tavrik::net {

// Initialises libcurl once per process (thread-safe since libcurl 7.84). Every owner of a
// curl handle calls it first; it is never undone, as other libraries may share OpenSSL.
void ensure_curl_initialised();

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
    void operator()(CURLM* h) const { curl_multi_cleanup(h); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;

// A header list that grows by append(); curl keeps pointing at it until the transfer ends.
class HeaderList {
public:
    // Returns false when curl could not allocate; the list is unchanged then.
    bool append(const char* line) {
        curl_slist* grown = curl_slist_append(m_list.get(), line);
        if (!grown) return false;
        m_list.release();
        m_list.reset(grown);
        return true;
    }
    curl_slist* get() const { return m_list.get(); }

private:
    std::unique_ptr<curl_slist, SlistDeleter> m_list;
};

}  // namespace tavrik::net
