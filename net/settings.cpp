// The cloud settings' defaults from the build and the --cloud command-line option.
#include "net/settings.h"

#ifndef TAVRIK_DEFAULT_CLOUD_URL
#error "TAVRIK_DEFAULT_CLOUD_URL comes from the CMake cache variable TAVRIK_CLOUD_URL"
#endif
#ifndef TAVRIK_DEFAULT_MATCH_PATH
#error "TAVRIK_DEFAULT_MATCH_PATH comes from the CMake cache variable TAVRIK_MATCH_PATH"
#endif
#if !defined(TAVRIK_DEFAULT_API_KEY) || !defined(TAVRIK_DEFAULT_PROJECT_ID)
#error "TAVRIK_DEFAULT_API_KEY and TAVRIK_DEFAULT_PROJECT_ID come from the CMake cache"
#endif

namespace tavrik::net {

// Builds the cloud settings in two layers: values fixed at build time, then the command line's
// address over them. settings_from_args starts from these defaults unless its caller passes
// another base, and puts each address it finds through normalise_cloud_url. The base itself is
// taken as it stands, so the build's address must already lack a trailing slash, because
// match_url() joins it to a path that starts with one.
CloudSettings default_cloud_settings() {
    CloudSettings s;
    s.cloud_url = TAVRIK_DEFAULT_CLOUD_URL;
    s.match_path = TAVRIK_DEFAULT_MATCH_PATH;
    s.api_key = TAVRIK_DEFAULT_API_KEY;
    s.project_id = TAVRIK_DEFAULT_PROJECT_ID;
    return s;
}

Result<std::string> normalise_cloud_url(std::string_view url) {
    std::string_view rest;
    if (url.starts_with("http://"))
        rest = url.substr(7);
    else if (url.starts_with("https://"))
        rest = url.substr(8);
    else
        return make_error(ErrorKind::invalid,
                          "the cloud address must start with http:// or https://");
    while (!rest.empty() && rest.back() == '/') {
        rest.remove_suffix(1);
        url.remove_suffix(1);
    }
    if (rest.empty() || rest.front() == '/')
        return make_error(ErrorKind::invalid, "the cloud address has no host");
    // Unsigned, so bytes from 0x80 up can't turn negative and be refused as control characters.
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7F || c == '?' || c == '#')
            return make_error(ErrorKind::invalid,
                              "the cloud address may not hold spaces, a query or a fragment");
    return std::string(url);
}

Result<CloudSettings> settings_from_args(int argc, const char* const* argv, CloudSettings base) {
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        std::string_view value;
        if (arg == "--cloud") {
            if (i + 1 >= argc) return make_error(ErrorKind::invalid, "--cloud needs an address");
            // Steps past the address so the loop doesn't read it as an option.
            value = argv[++i];
        } else if (arg.starts_with("--cloud=")) {
            value = arg.substr(8);
        } else {
            continue;
        }
        // Every occurrence must be valid, and the last one wins. "--cloud=" gives an empty value,
        // which fails for want of a scheme.
        auto url = normalise_cloud_url(value);
        if (!url) return url.error();
        base.cloud_url = std::move(url).value();
    }
    return base;
}

}  // namespace tavrik::net
