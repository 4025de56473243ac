// The nlohmann::json classes the project uses, compiled once: declared here as explicit
// instantiations (extern), defined in json_instances.cpp. A translation unit that sees these
// declarations calls the library's one copy instead of generating the parser, the serializer
// and the value's members again; in the sanitized debug build those copies were a third of all
// the code compiled. The precompiled header of every target that uses the library includes
// this file (cmake/pch.cmake), and such a target links tavrik_json_instances.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// The class names below are the library's internals of the 3.10 and 3.11 series; another
// version simply compiles everything where it is used, as before.
#if NLOHMANN_JSON_VERSION_MAJOR == 3 && NLOHMANN_JSON_VERSION_MINOR >= 10 && \
    NLOHMANN_JSON_VERSION_MINOR <= 11
#define TAVRIK_JSON_INSTANCES 1
#ifdef TAVRIK_JSON_INSTANTIATE
#define TAVRIK_JSON_INSTANCE template
#else
#define TAVRIK_JSON_INSTANCE extern template
#endif

TAVRIK_JSON_INSTANCE class nlohmann::basic_json<>;
TAVRIK_JSON_INSTANCE class nlohmann::detail::serializer<nlohmann::json>;
TAVRIK_JSON_INSTANCE class nlohmann::detail::json_sax_dom_parser<nlohmann::json>;
TAVRIK_JSON_INSTANCE class nlohmann::detail::json_sax_dom_callback_parser<nlohmann::json>;
// Only the const iterator: the mutable one has members (conversion from the const one) that
// do not compile unless a caller asks for them.
TAVRIK_JSON_INSTANCE class nlohmann::detail::iter_impl<const nlohmann::json>;
// json::parse over std::string and over const char* ranges (string_view, literals).
TAVRIK_JSON_INSTANCE class nlohmann::detail::parser<
    nlohmann::json, nlohmann::detail::iterator_input_adapter<std::string::const_iterator>>;
TAVRIK_JSON_INSTANCE class nlohmann::detail::lexer<
    nlohmann::json, nlohmann::detail::iterator_input_adapter<std::string::const_iterator>>;
TAVRIK_JSON_INSTANCE class nlohmann::detail::parser<
    nlohmann::json, nlohmann::detail::iterator_input_adapter<const char*>>;
TAVRIK_JSON_INSTANCE class nlohmann::detail::lexer<
    nlohmann::json, nlohmann::detail::iterator_input_adapter<const char*>>;
// The containers of arrays and objects.
TAVRIK_JSON_INSTANCE class std::vector<nlohmann::json>;
TAVRIK_JSON_INSTANCE class std::map<std::string, nlohmann::json,
                                    nlohmann::json::object_comparator_t>;

#undef TAVRIK_JSON_INSTANCE
#endif
