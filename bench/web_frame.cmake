# The full board's frame as a plain program, built natively here and as WebAssembly by the
# web preset (bench/CMakeLists.txt), for bench/bench_web.sh's browser-to-native ratio.
add_executable(bench_web_frame ${CMAKE_CURRENT_LIST_DIR}/web_frame.cpp)
target_compile_options(bench_web_frame PRIVATE ${TAVRIK_WARNINGS})
tavrik_folder_includes(bench_web_frame PRIVATE)
target_link_libraries(bench_web_frame PRIVATE tavrik_game)
if(EMSCRIPTEN)
  # bench_web.sh loads it into a blank page; its output goes to the page's console.
  set_target_properties(bench_web_frame PROPERTIES SUFFIX ".js")
  # The full board's art outgrows the initial 16 MB: memory grows as the game's own does.
  target_link_options(bench_web_frame PRIVATE "SHELL:-s ENVIRONMENT=web"
    "SHELL:-s ALLOW_MEMORY_GROWTH=1")
endif()
