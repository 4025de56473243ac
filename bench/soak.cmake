# Soak run of tavrik-cloud with many simulated players, killed and restarted halfway
# (bench/soak_bench.cpp); scripts/bench runs it, scripts/test never does. Its players send
# the game's own requests (bench/soak_http.cpp, built with net/'s path functions and event
# parser), which soak_wire_test checks against what net/ itself sends.
find_package(nlohmann_json 3 REQUIRED)
add_executable(bench_soak
  ${CMAKE_CURRENT_LIST_DIR}/soak_bench.cpp
  ${CMAKE_CURRENT_LIST_DIR}/soak_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/soak_http.cpp
  ${CMAKE_CURRENT_LIST_DIR}/soak_player.cpp)
target_compile_options(bench_soak PRIVATE ${TAVRIK_WARNINGS})
tavrik_folder_includes(bench_soak PRIVATE)
target_link_libraries(bench_soak PRIVATE tavrik_core tavrik_net tavrik_server_test_client
  nlohmann_json::nlohmann_json)
target_compile_definitions(bench_soak PRIVATE TAVRIK_CLOUD_BINARY="$<TARGET_FILE:tavrik-cloud>"
  TAVRIK_MATCH_PATH="${TAVRIK_MATCH_PATH}")
add_dependencies(bench_soak tavrik-cloud)
if(TARGET tavrik_net_testing)
  tavrik_test(soak_wire_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/soak_wire_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/soak_http.cpp
    DEPS tavrik_net tavrik_net_testing nlohmann_json::nlohmann_json)
endif()
