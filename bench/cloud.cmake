# Load benchmark of tavrik-cloud against nginx with wrk (bench/cloud_bench.cpp); scripts/bench
# installs wrk and nginx before it runs.
find_package(nlohmann_json 3 REQUIRED)
add_executable(bench_cloud
  ${CMAKE_CURRENT_LIST_DIR}/cloud_bench.cpp)
target_compile_options(bench_cloud PRIVATE ${TAVRIK_WARNINGS})
tavrik_folder_includes(bench_cloud PRIVATE)
target_link_libraries(bench_cloud PRIVATE tavrik_core tavrik_server_test_client nlohmann_json::nlohmann_json)
target_compile_definitions(bench_cloud PRIVATE TAVRIK_CLOUD_BINARY="$<TARGET_FILE:tavrik-cloud>")
add_dependencies(bench_cloud tavrik-cloud)
