# The game screen's frame on a full 8-peg board while scrolling, and the same frame rendered.
add_executable(bench_game ${CMAKE_CURRENT_LIST_DIR}/game_bench.cpp)
target_compile_options(bench_game PRIVATE ${TAVRIK_WARNINGS})
tavrik_folder_includes(bench_game PRIVATE)
target_link_libraries(bench_game PRIVATE tavrik_game tavrik_platform benchmark::benchmark)
# The boards' frames as PNGs, whose checksums bench/bench_board_frames.sh keeps.
add_executable(board_frames ${CMAKE_CURRENT_LIST_DIR}/board_frames.cpp)
target_compile_options(board_frames PRIVATE ${TAVRIK_WARNINGS})
tavrik_folder_includes(board_frames PRIVATE)
target_link_libraries(board_frames PRIVATE tavrik_game tavrik_platform)
