# Shared helpers for the project's targets: warnings, sanitizers and tests.

set(TAVRIK_WARNINGS -Wall -Wextra -Werror -Wno-missing-field-initializers)
# GCC 12 reports -Wrestrict on ordinary std::string concatenation at -O3 (GCC bug 105329, a
# false positive inside libstdc++); it is fixed in GCC 13.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND TAVRIK_WARNINGS -Wno-restrict)
endif()

if(TAVRIK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # Programs of this build are run only by the tests, hundreds of times a suite. Sanitizer data
  # makes them large (the biggest has 42 MB of writable data holding 1.5 million pointers), and
  # a position-independent program relocates each of those pointers at every start: 25 ms of a
  # 70 ms start. Linked at a fixed address the linker resolves them once.
  add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
endif()

# The debug build keeps its whole debug information (-g: lines, types, inlined frames), but
# not GCC's tracking of where each variable lives through the -O1 code, a fifth of every
# compilation of this build. Sanitizer reports and backtraces need only the lines; a debugger
# shows more locals as optimised out. -DTAVRIK_VAR_TRACKING=ON brings it back.
option(TAVRIK_VAR_TRACKING "Track variable locations in the debug build's debug information" OFF)
if(CMAKE_BUILD_TYPE STREQUAL "Debug" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU"
   AND NOT TAVRIK_VAR_TRACKING)
  add_compile_options(-fno-var-tracking)
endif()

# Links with lld where the compiler can (Debian's lld, installed by scripts/setup): the test
# binaries of the sanitized build are large, and the default linker took three times as long.
if(NOT EMSCRIPTEN)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld TAVRIK_HAS_LLD)
  if(TAVRIK_HAS_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# Every folder's headers are included by their path from the tree's root ("core/codes.h"), yet
# no target gets the root itself as an include path: each folder has an include root of its own
# in the build, a folder holding only a link to it under its path, and a target sees the roots
# of its own folder and of what it links. So a folder reaches only the headers of the folders
# it links, and the layers of docs/layers.txt (checked by tools/code_check) say which those
# may be.

# tavrik_folder_root(OUT): the include root of the current source folder, made on first use.
# A folder that holds the folders of other libraries (server/ holds match/ and daily/) gets a
# root that links its own entries one by one, leaving theirs out; the list is taken again
# whenever an entry comes or goes.
function(tavrik_folder_root out)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" id ${folder})
  set(root ${PROJECT_BINARY_DIR}/include/${id})
  get_property(made GLOBAL PROPERTY tavrik_root_made_${id})
  if(NOT made)
    set_property(GLOBAL PROPERTY tavrik_root_made_${id} TRUE)
    file(GLOB entries CONFIGURE_DEPENDS LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
    set(own_libraries "")
    foreach(entry ${entries})
      if(IS_DIRECTORY ${entry} AND EXISTS ${entry}/CMakeLists.txt)
        list(APPEND own_libraries ${entry})
      endif()
    endforeach()
    set(link ${root}/${folder})
    get_filename_component(parent ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    if(own_libraries)
      if(IS_SYMLINK ${link})
        file(REMOVE ${link})
      endif()
      file(MAKE_DIRECTORY ${link})
      foreach(entry ${entries})
        if(NOT entry IN_LIST own_libraries)
          get_filename_component(name ${entry} NAME)
          file(CREATE_LINK ${entry} ${link}/${name} SYMBOLIC)
        endif()
      endforeach()
    elseif(NOT IS_SYMLINK ${link})
      file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${link} SYMBOLIC)
    endif()
  endif()
  set(${out} ${root} PARENT_SCOPE)
endfunction()

# tavrik_folder_includes(TARGET PUBLIC|PRIVATE|INTERFACE): TARGET includes the headers of the
# current source folder through its root.
function(tavrik_folder_includes target scope)
  tavrik_folder_root(root)
  target_include_directories(${target} ${scope} ${root})
endfunction()

# tavrik_library(NAME SOURCES... [DEPS ...]): a static library for one folder.
function(tavrik_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PUBLIC_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  tavrik_folder_includes(${name} PUBLIC)
  target_compile_options(${name} PRIVATE ${TAVRIK_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} ${ARG_DEPS})
endfunction()

# The folder the tests' files go to: TMPDIR and testing::TempDir() of every test. Each build
# has its own, so tests of two checkouts running at once on one machine never share a file
# name. Where the machine has memory-backed /dev/shm it is there: the tests flush every write,
# and on a disk shared with other work those flushes took most of the suite's time, while what
# the kill tests check (the old or the new file after SIGKILL) needs the page cache only.
if(TAVRIK_TESTS)
  if(IS_DIRECTORY /dev/shm)
    string(MD5 tavrik_build_key ${PROJECT_BINARY_DIR})
    set(tavrik_test_tmpdir_default /dev/shm/tavrik-test-${tavrik_build_key})
  else()
    set(tavrik_test_tmpdir_default ${PROJECT_BINARY_DIR}/test-tmp)
  endif()
  set(TAVRIK_TEST_TMPDIR ${tavrik_test_tmpdir_default} CACHE PATH "Folder for the tests' files")
  # CTest reads this before it runs any test: it makes the folder (/dev/shm empties on a
  # restart) and points its own environment, which every test inherits, there.
  file(WRITE ${PROJECT_BINARY_DIR}/tavrik_test_tmpdir.cmake
    "file(MAKE_DIRECTORY \"${TAVRIK_TEST_TMPDIR}\")\n"
    "set(ENV{TMPDIR} \"${TAVRIK_TEST_TMPDIR}\")\n"
    "set(ENV{TEST_TMPDIR} \"${TAVRIK_TEST_TMPDIR}\")\n")
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES
    ${PROJECT_BINARY_DIR}/tavrik_test_tmpdir.cmake)
endif()

# tavrik_test(NAME SOURCES... DEPS ...): a GoogleTest binary registered with CTest.
function(tavrik_test name)
  if(NOT TAVRIK_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  tavrik_folder_includes(${name} PRIVATE)
  target_compile_options(${name} PRIVATE ${TAVRIK_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock tavrik_test_main)
  # CTest runs each case through run_case, which forks it from the binary's case server
  # (testrun/): one process a case as before, without loading the binary again for each.
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${TAVRIK_RUN_CASE})
  add_dependencies(${name} run_case)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
    PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}"
    DISCOVERY_TIMEOUT 60)
endfunction()

# Where the build puts the rendered game art (game/art_cache.h): the assets folder, beside the
# fonts, where the game looks for both.
set(TAVRIK_ART_CACHE_FILE ${PROJECT_BINARY_DIR}/assets/art.bin)

# tavrik_test_art_cache(TEST): the test binary copies the game art from the file the build
# renders once, instead of rendering it again in each of its test processes.
function(tavrik_test_art_cache name)
  if(TARGET ${name})
    add_dependencies(${name} game_art_cache_file)
    target_compile_definitions(${name} PRIVATE TAVRIK_ART_CACHE="${TAVRIK_ART_CACHE_FILE}")
  endif()
endfunction()
