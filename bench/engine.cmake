# Runtime benchmarks: one frame of 500 elements.
add_executable(bench_engine ${CMAKE_CURRENT_LIST_DIR}/engine_bench.cpp)
target_compile_options(bench_engine PRIVATE ${TAVRIK_WARNINGS})
tavrik_folder_includes(bench_engine PRIVATE)
target_link_libraries(bench_engine PRIVATE tavrik_engine benchmark::benchmark)
