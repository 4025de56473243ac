# Fuzz targets of the file layer and the stores: the secure map decoder, the INI reader and the
# configuration reader. Seeds are in corpus/<target>/; storage_fuzz_seeds writes them afresh.
tavrik_fuzz_instrument(tavrik_files tavrik_storage)
foreach(target storage_secure_map storage_ini storage_config)
  tavrik_fuzz_target(${target} tavrik_storage)
endforeach()

add_executable(storage_fuzz_seeds ${CMAKE_CURRENT_LIST_DIR}/storage_fuzz_seeds.cpp)
tavrik_folder_includes(storage_fuzz_seeds PRIVATE)
target_compile_options(storage_fuzz_seeds PRIVATE ${TAVRIK_WARNINGS} -fsanitize=address,undefined)
target_link_options(storage_fuzz_seeds PRIVATE -fsanitize=address,undefined)
target_link_libraries(storage_fuzz_seeds PRIVATE tavrik_storage)
