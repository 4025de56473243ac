# Precompiled headers shared by every target, and the nlohmann::json classes compiled once.
#
# The standard library, nlohmann/json and GoogleTest/GoogleMock headers are parsed once per
# build into a few precompiled headers, each made by a small donor target and reused
# (REUSE_FROM) by every target whose flags match it; -Winvalid-pch under -Werror fails the
# build where a target could not use its header, so none silently parses them again. Only
# library headers are precompiled, never the project's own, so the headers need no include
# path of ours and each library keeps exactly the include paths it declares.
#
# tavrik_finish_targets(), called once every folder is added, gives each target its header by
# what it compiles against: the tests' header to targets that see GoogleTest, the json header
# to targets that see nlohmann_json. The json header also declares the library's classes as
# compiled elsewhere (pch/json_instances.h), and such a target links tavrik_json_instances,
# their one copy.
#
# A target opts out with set_target_properties(T PROPERTIES TAVRIK_NO_PCH ON), as do targets
# whose own options change what the headers mean (-fno-sanitize).
#
# Only the debug build (GCC) uses them. The optimised builds compile as before, so each file
# there still includes what it uses, and their warnings stay those of plain compilations: GCC
# 12 does not always treat code that came from a precompiled header as a system header, and at
# -O3 reported libstdc++'s own -Wstringop-overflow false positive through it. The browser and
# fuzz builds (clang, with flags per library) compile without them too.

if(CMAKE_BUILD_TYPE STREQUAL "Debug" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT EMSCRIPTEN
   AND NOT TAVRIK_FUZZ)
  set(tavrik_pch_default ON)
else()
  set(tavrik_pch_default OFF)
endif()
option(TAVRIK_PCH "Precompile the library headers once for all targets" ${tavrik_pch_default})
option(TAVRIK_JSON_INSTANCES "Compile the nlohmann::json classes once (needs TAVRIK_PCH)"
  ${TAVRIK_PCH})

set(TAVRIK_PCH_STD
  <algorithm> <array> <atomic> <chrono> <cmath> <cstddef> <cstdint> <cstdio> <cstdlib>
  <cstring> <deque> <functional> <map> <memory> <mutex> <optional> <set> <string>
  <string_view> <thread> <unordered_map> <utility> <variant> <vector>)
set(TAVRIK_PCH_TEST <gtest/gtest.h> <gmock/gmock.h>)

# tavrik_pch_donor(NAME HEADERS... [LINK ...] [OPTIONS ...]): a target that compiles nothing but
# the precompiled header of HEADERS, with the usage requirements of LINK and the OPTIONS.
function(tavrik_pch_donor name)
  cmake_parse_arguments(ARG "" "" "HEADERS;LINK;OPTIONS" ${ARGN})
  add_library(${name} OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch/donor.cpp)
  target_compile_options(${name} PRIVATE ${TAVRIK_WARNINGS} -Winvalid-pch ${ARG_OPTIONS})
  target_link_libraries(${name} PRIVATE ${ARG_LINK})
  target_precompile_headers(${name} PRIVATE ${ARG_HEADERS})
endfunction()

if(TAVRIK_PCH)
  # ccache caches a compilation that uses a precompiled header only when told to trust the
  # header (its sloppiness): without that every one of them is compiled again. A launcher
  # that is ccache is run with that setting, for the targets made from here on.
  find_program(TAVRIK_ENV env)
  foreach(lang C CXX)
    set(launcher "${CMAKE_${lang}_COMPILER_LAUNCHER}")
    set(program "")
    if(launcher)
      list(GET launcher 0 program)
    endif()
    if(TAVRIK_ENV AND program MATCHES "(^|/)ccache$")
      set(CMAKE_${lang}_COMPILER_LAUNCHER ${TAVRIK_ENV}
        CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
        ${launcher})
    endif()
  endforeach()
  find_package(nlohmann_json 3 QUIET)
  if(TAVRIK_JSON_INSTANCES AND TARGET nlohmann_json::nlohmann_json)
    add_library(tavrik_json_instances STATIC ${PROJECT_SOURCE_DIR}/cmake/pch/json_instances.cpp)
    target_compile_options(tavrik_json_instances PRIVATE ${TAVRIK_WARNINGS})
    target_link_libraries(tavrik_json_instances PUBLIC nlohmann_json::nlohmann_json)
    set_target_properties(tavrik_json_instances PROPERTIES TAVRIK_NO_PCH ON)
  endif()
endif()

# The targets whose usage requirements reach `target`'s compilations: what it links, and what
# those pass on to their users, without the link-only ones. Sets `out` in the caller.
function(tavrik_compile_deps target out)
  set(seen "")
  get_target_property(queue ${target} LINK_LIBRARIES)
  if(NOT queue)
    set(queue "")
  endif()
  while(queue)
    list(POP_FRONT queue dep)
    if(dep MATCHES "^\\$<" OR dep IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${dep})
    if(TARGET ${dep})
      get_target_property(aliased ${dep} ALIASED_TARGET)
      if(aliased)
        list(APPEND seen ${aliased})
        set(dep ${aliased})
      endif()
      get_target_property(more ${dep} INTERFACE_LINK_LIBRARIES)
      if(more)
        list(APPEND queue ${more})
      endif()
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Every target defined in `dir` and the folders below it. Sets `out` in the caller.
function(tavrik_targets_below dir out)
  get_property(found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    tavrik_targets_below(${sub} below)
    list(APPEND found ${below})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# The donor for a target that compiles against GoogleTest (`test`), nlohmann_json (`json`) and
# the pkg-config packages `packages`, made the first time it is asked for. A package's own
# definitions (SDL's -D_REENTRANT) change what the system headers mean, so they are the
# donor's too. Sets `out` in the caller.
function(tavrik_pch_donor_for test json packages out)
  set(name tavrik_pch)
  set(headers ${TAVRIK_PCH_STD})
  set(link "")
  set(options "")
  if(json)
    string(APPEND name _json)
    list(APPEND link nlohmann_json::nlohmann_json)
    if(TARGET tavrik_json_instances)
      list(APPEND headers ${PROJECT_SOURCE_DIR}/cmake/pch/json_instances.h)
    else()
      list(APPEND headers <nlohmann/json.hpp>)
    endif()
  endif()
  if(test)
    string(APPEND name _test)
    list(APPEND headers ${TAVRIK_PCH_TEST})
    list(APPEND link GTest::gtest GTest::gmock)
  endif()
  foreach(package ${packages})
    set(defines ${${package}_CFLAGS_OTHER})
    list(FILTER defines INCLUDE REGEX "^-D")
    if(defines)
      string(TOLOWER ${package} lower)
      string(APPEND name _${lower})
      list(APPEND options ${defines})
    endif()
  endforeach()
  if(NOT TARGET ${name})
    tavrik_pch_donor(${name} HEADERS ${headers} LINK ${link} OPTIONS ${options})
  endif()
  set(${out} ${name} PARENT_SCOPE)
endfunction()

# Gives each C++ target of the project the precompiled header that matches what it compiles
# against (see the top of this file).
function(tavrik_finish_targets)
  if(NOT TAVRIK_PCH)
    return()
  endif()
  tavrik_targets_below(${PROJECT_SOURCE_DIR} targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    get_target_property(opted_out ${target} TAVRIK_NO_PCH)
    get_target_property(own ${target} PRECOMPILE_HEADERS)
    get_target_property(options ${target} COMPILE_OPTIONS)
    get_target_property(sources ${target} SOURCES)
    if(NOT type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|SHARED_LIBRARY|EXECUTABLE)$"
       OR target MATCHES "^tavrik_pch" OR opted_out OR own OR options MATCHES "-fno-sanitize="
       OR NOT sources MATCHES "\\.cpp(;|$)")
      continue()
    endif()
    tavrik_compile_deps(${target} deps)
    set(test OFF)
    set(json OFF)
    set(packages "")
    foreach(dep ${deps})
      if(dep MATCHES "^GTest::" AND TAVRIK_TESTS)
        set(test ON)
      elseif(dep STREQUAL "nlohmann_json::nlohmann_json")
        set(json ON)
      elseif(dep MATCHES "^PkgConfig::(.+)$")
        list(APPEND packages ${CMAKE_MATCH_1})
      endif()
    endforeach()
    list(SORT packages)
    tavrik_pch_donor_for("${test}" "${json}" "${packages}" donor)
    if(json AND TARGET tavrik_json_instances)
      target_link_libraries(${target} PRIVATE tavrik_json_instances)
    endif()
    target_precompile_headers(${target} REUSE_FROM ${donor})
    target_compile_options(${target} PRIVATE -Winvalid-pch)
  endforeach()
endfunction()
