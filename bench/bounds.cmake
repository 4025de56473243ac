# tavrik-cloud under a hostile crowd: floods, slow readers, live games and one account's bytes
# (bench/bounds_bench.cpp).
find_package(nlohmann_json 3 REQUIRED)
add_executable(bench_bounds
  ${CMAKE_CURRENT_LIST_DIR}/bounds_bench.cpp)
target_compile_options(bench_bounds PRIVATE ${TAVRIK_WARNINGS})
tavrik_folder_includes(bench_bounds PRIVATE)
target_link_libraries(bench_bounds PRIVATE tavrik_server_test_client nlohmann_json::nlohmann_json Threads::Threads)
target_compile_definitions(bench_bounds PRIVATE TAVRIK_CLOUD_BINARY="$<TARGET_FILE:tavrik-cloud>")
add_dependencies(bench_bounds tavrik-cloud)
