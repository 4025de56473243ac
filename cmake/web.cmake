# The browser build (emscripten): the toolchain finds packages only inside its own sysroot,
# where Debian's header-only nlohmann-json is not. Its headers are copied into the build tree
# (never the host's /usr/include, whose C library headers are not emscripten's) and a package
# config there stands in for the system one.
set(web_json_root ${PROJECT_BINARY_DIR}/web-packages)
file(COPY /usr/include/nlohmann DESTINATION ${web_json_root}/include)
file(WRITE ${web_json_root}/nlohmann_jsonConfig.cmake
  "if(NOT TARGET nlohmann_json::nlohmann_json)\n"
  "  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)\n"
  "  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES\n"
  "    INTERFACE_INCLUDE_DIRECTORIES \"${web_json_root}/include\")\n"
  "endif()\n")
set(nlohmann_json_DIR ${web_json_root} CACHE PATH "nlohmann-json for the browser build" FORCE)
