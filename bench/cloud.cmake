# Load benchmark of tavrik-cloud against nginx with wrk (bench/cloud_bench.cpp); scripts/bench
# installs wrk and nginx before it runs.
find_package(nlohmann_json 3 REQUIRED)
add_executable(bench_cloud
  ${CMAKE_CURRENT_LIST_DIR}/cloud_bench.cpp
  ${PROJECT_SOURCE_DIR}/server/testing/test_client.cpp)
target_compile_options(bench_cloud PRIVATE ${TAVRIK_WARNINGS})
target_include_directories(bench_cloud PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_cloud PRIVATE nlohmann_json::nlohmann_json)
target_compile_definitions(bench_cloud PRIVATE TAVRIK_CLOUD_BINARY="$<TARGET_FILE:tavrik-cloud>")
add_dependencies(bench_cloud tavrik-cloud)
