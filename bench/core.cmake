# Benchmarks of the game core: the scorer against the counting reference, and the solver.
add_executable(bench_core
  ${CMAKE_CURRENT_LIST_DIR}/core_main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core_scoring.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core_solver.cpp)
target_compile_options(bench_core PRIVATE ${TAVRIK_WARNINGS})
tavrik_folder_includes(bench_core PRIVATE)
target_link_libraries(bench_core PRIVATE tavrik_core benchmark::benchmark)
