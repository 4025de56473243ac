# Fuzz target of the cloud client: the event-stream parser.
set(net_fuzz_flags -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
target_compile_options(tavrik_net PRIVATE -fsanitize=fuzzer-no-link,address,undefined)
add_executable(net_event_stream ${CMAKE_CURRENT_LIST_DIR}/net_event_stream.cpp)
target_include_directories(net_event_stream PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_options(net_event_stream PRIVATE ${TAVRIK_WARNINGS} ${net_fuzz_flags})
target_link_options(net_event_stream PRIVATE ${net_fuzz_flags})
target_link_libraries(net_event_stream PRIVATE tavrik_net)
