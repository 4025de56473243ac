# Matched pairs per second through find_match_http on loopback, in-process and as a worker.
add_executable(bench_match ${CMAKE_CURRENT_LIST_DIR}/match_pairs.cpp)
target_compile_options(bench_match PRIVATE ${TAVRIK_WARNINGS})
tavrik_folder_includes(bench_match PRIVATE)
target_link_libraries(bench_match PRIVATE tavrik_match)
