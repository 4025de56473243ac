# Fuzz target of the game core: stored game records loaded into the session.
set(core_fuzz_flags -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
target_compile_options(tavrik_core PRIVATE -fsanitize=fuzzer-no-link,address,undefined)
add_executable(core_load_game ${CMAKE_CURRENT_LIST_DIR}/core_load_game.cpp)
target_include_directories(core_load_game PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_options(core_load_game PRIVATE ${TAVRIK_WARNINGS} ${core_fuzz_flags})
target_link_options(core_load_game PRIVATE ${core_fuzz_flags})
target_link_libraries(core_load_game PRIVATE tavrik_core)
