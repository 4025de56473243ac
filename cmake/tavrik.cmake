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
endif()

# tavrik_library(NAME SOURCES... [DEPS ...]): a static library for one folder.
function(tavrik_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PUBLIC_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${TAVRIK_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} ${ARG_DEPS})
endfunction()

set(TAVRIK_TEST_TMPDIR ${PROJECT_BINARY_DIR}/test-tmp)

# tavrik_test(NAME SOURCES... DEPS ...): a GoogleTest binary registered with CTest.
function(tavrik_test name)
  if(NOT TAVRIK_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${TAVRIK_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  # testing::TempDir() is this build's own folder rather than /tmp, so that tests of two
  # checkouts running at once on one machine never share a file name.
  file(MAKE_DIRECTORY ${TAVRIK_TEST_TMPDIR})
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
    PROPERTIES TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "TEST_TMPDIR=${TAVRIK_TEST_TMPDIR}"
      LABELS "${ARG_LABELS}"
    DISCOVERY_TIMEOUT 60)
endfunction()

# Where the build puts the rendered game art for the tests (game/art_cache.h).
set(TAVRIK_ART_CACHE_FILE ${PROJECT_BINARY_DIR}/game/art_cache.bin)

# tavrik_test_art_cache(TEST): the test binary copies the game art from the file the build
# renders once, instead of rendering it again in each of its test processes.
function(tavrik_test_art_cache name)
  if(TARGET ${name})
    add_dependencies(${name} game_art_cache_file)
    target_compile_definitions(${name} PRIVATE TAVRIK_ART_CACHE="${TAVRIK_ART_CACHE_FILE}")
  endif()
endfunction()
