// WebFiles: serves the built web page (page, script, wasm, fonts, pictures) from one folder at
// /play/, so the page and the cloud it talks to share one origin.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "server/http.h"

namespace tavrik::server {

inline constexpr std::string_view k_web_prefix = "/play/";

// The content type a file name's extension calls for; application/octet-stream when unknown.
std::string_view web_content_type(std::string_view file_name);

// The file a request path under /play/ names, relative to the folder ("index.html" for the
// folder itself), or an error when the path is not one this handler serves: encoded or plain
// "..", ".", hidden names, empty segments, backslashes, NUL or other control bytes, bad
// percent escapes. Only letters, digits, '.', '-' and '_' survive inside a segment, so no
// decoded form can reach outside the folder.
Result<std::string> web_relative_path(std::string_view request_path);

// Opens `resolved` (an absolute path with its links resolved) one name at a time below
// `root` without following links, as a body for the transport to send. Refuses, without
// throwing, anything not strictly below the root, a way up, a link, anything but a regular
// file, and files over `max_bytes`.
Result<std::shared_ptr<const FileBody>> open_beneath(const std::string& root,
                                                     std::string_view resolved,
                                                     std::size_t max_bytes);

class WebFiles final : public HttpHandler {
public:
    // Fails when `folder` does not exist or is not a folder.
    static Result<std::shared_ptr<WebFiles>> open(const std::string& folder);

    // GET and HEAD only (405 otherwise). A path that is not servable, a missing file, a
    // folder or a file reached through a link that leaves the folder all answer 404; "/play"
    // answers a redirect to "/play/" keeping the query.
    void handle(std::shared_ptr<Exchange> exchange) override;

    // The answer for one request, for handle() and tests.
    HttpResponse answer(const HttpRequest& request) const;

    // Larger files answer 404. Files are sent in pieces, so this is a bound on what the folder
    // is expected to hold, not on memory.
    std::size_t max_file_bytes = 256u << 20;

private:
    explicit WebFiles(std::string root) : m_root(std::move(root)) {}
    Result<std::shared_ptr<const FileBody>> open_file(const std::string& relative) const;

    std::string m_root;  // the folder's canonical path, without a trailing '/'
};

}  // namespace tavrik::server
