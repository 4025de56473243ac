# Two-player matches over a failing network with 20 seeds (bench/fault_seeds.cpp); built in
# every build that has the cloud and the game, run only by scripts/bench. One seed of it is
# app_faults_test in the default suite.
add_executable(bench_fault_seeds ${CMAKE_CURRENT_LIST_DIR}/fault_seeds.cpp)
target_compile_options(bench_fault_seeds PRIVATE ${TAVRIK_WARNINGS})
tavrik_folder_includes(bench_fault_seeds PRIVATE)
target_link_libraries(bench_fault_seeds PRIVATE tavrik_fault_run)
target_compile_definitions(bench_fault_seeds PRIVATE
  TAVRIK_CLOUD_BINARY="$<TARGET_FILE:tavrik-cloud>")
add_dependencies(bench_fault_seeds tavrik-cloud)
