# Load benchmark of tavrik-cloud against nginx with wrk: bench/cloud_load.cpp, run by
# bench/cloud_load.sh (which installs wrk and nginx first).
find_package(nlohmann_json 3 REQUIRED)
add_executable(cloud_load
  ${CMAKE_CURRENT_LIST_DIR}/cloud_load.cpp
  ${PROJECT_SOURCE_DIR}/server/testing/test_client.cpp)
target_compile_options(cloud_load PRIVATE ${TAVRIK_WARNINGS})
target_include_directories(cloud_load PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(cloud_load PRIVATE nlohmann_json::nlohmann_json)
target_compile_definitions(cloud_load PRIVATE TAVRIK_CLOUD_BINARY="$<TARGET_FILE:tavrik-cloud>")
add_dependencies(cloud_load tavrik-cloud)
