# Benchmarks of the game core: the scorer against the counting reference, and the solver.
add_executable(core_bench
  ${CMAKE_CURRENT_LIST_DIR}/core_main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core_scoring.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core_solver.cpp)
target_compile_options(core_bench PRIVATE ${TAVRIK_WARNINGS})
target_link_libraries(core_bench PRIVATE tavrik_core benchmark::benchmark)
