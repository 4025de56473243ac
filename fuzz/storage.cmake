# Fuzz targets of the file layer and the stores: the secure map decoder, the INI reader and the
# configuration reader. Seeds are in corpus/<target>/; storage_fuzz_seeds writes them afresh.
set(storage_fuzz_flags -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)

# Coverage feedback from the code under test, not only from the targets themselves.
foreach(lib tavrik_files tavrik_storage)
  target_compile_options(${lib} PRIVATE -fsanitize=fuzzer-no-link,address,undefined)
endforeach()

foreach(target storage_secure_map storage_ini storage_config)
  add_executable(${target} ${CMAKE_CURRENT_LIST_DIR}/${target}.cpp)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${target} PRIVATE ${TAVRIK_WARNINGS} ${storage_fuzz_flags})
  target_link_options(${target} PRIVATE ${storage_fuzz_flags})
  target_link_libraries(${target} PRIVATE tavrik_storage)
endforeach()

add_executable(storage_fuzz_seeds ${CMAKE_CURRENT_LIST_DIR}/storage_fuzz_seeds.cpp)
target_include_directories(storage_fuzz_seeds PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_options(storage_fuzz_seeds PRIVATE ${TAVRIK_WARNINGS} -fsanitize=address,undefined)
target_link_options(storage_fuzz_seeds PRIVATE -fsanitize=address,undefined)
target_link_libraries(storage_fuzz_seeds PRIVATE tavrik_storage)
