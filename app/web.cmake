# The tavrik program for the browser: web_main.cpp and the same Game as the desktop's, linked
# with platform/web's JavaScript half. The build folder's web/ holds everything the page
# needs: index.html, tavrik.js (the page's glue), tavrik-wasm.js, tavrik-wasm.wasm and fonts/.
tavrik_library(tavrik_app SOURCES options.cpp game.cpp credential_file.cpp
  DEPS tavrik_screens tavrik_rewards tavrik_online tavrik_net tavrik_platform tavrik_state tavrik_engine)
set(web_out ${PROJECT_BINARY_DIR}/web)
add_executable(tavrik-wasm web_main.cpp)
target_compile_options(tavrik-wasm PRIVATE ${TAVRIK_WARNINGS})
target_link_libraries(tavrik-wasm PRIVATE tavrik_app)
set_target_properties(tavrik-wasm PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${web_out} SUFFIX ".js")
# The art the program copies at start instead of rendering it (game/art_cache.h), in the
# program's own files; the page's compression takes its 2.4 MB to 0.2 MB (brotli).
add_dependencies(tavrik-wasm game_art_cache_file)
set_property(TARGET tavrik-wasm APPEND PROPERTY LINK_DEPENDS ${TAVRIK_ART_CACHE_FILE})
target_link_options(tavrik-wasm PRIVATE
  "SHELL:--embed-file ${TAVRIK_ART_CACHE_FILE}@/assets/art.bin"
  "SHELL:-s ALLOW_MEMORY_GROWTH=1"
  "SHELL:-s EXPORTED_RUNTIME_METHODS=['UTF8ToString','addRunDependency','removeRunDependency']"
  "SHELL:-s ENVIRONMENT=web"
  "SHELL:-s EXIT_RUNTIME=0")

# The page beside the program (platform/web/page/build_page.cmake): its files under
# content-hashed names, the fonts cut to the characters the game shows (Latin, punctuation,
# currency and arrows; anything else a player types falls back to the browser's own face) as
# WOFF2 by fonttools, the icons drawn by make_icons.py, gzip and brotli siblings.
set(TAVRIK_FONT_DIR "/usr/share/fonts/truetype/dejavu" CACHE PATH "Folder of the DejaVu fonts")
find_program(TAVRIK_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
find_program(TAVRIK_GZIP gzip REQUIRED)
find_program(TAVRIK_BROTLI brotli)
if(NOT TAVRIK_BROTLI)
  set(TAVRIK_BROTLI "")
endif()
set(page_dir ${PROJECT_SOURCE_DIR}/platform/web/page)
set(page_stage ${PROJECT_BINARY_DIR}/web-stage)
set(font_chars "U+0020-007E,U+00A0-017F,U+2000-206F,U+20A0-20CF,U+2190-21FF,U+FFFD")
set(page_inputs)
foreach(face regular:DejaVuSans bold:DejaVuSans-Bold)
  string(REPLACE ":" ";" face ${face})
  list(GET face 0 name)
  list(GET face 1 file)
  add_custom_command(OUTPUT ${page_stage}/fonts/${name}.woff2
    COMMAND ${CMAKE_COMMAND} -E make_directory ${page_stage}/fonts
    COMMAND ${TAVRIK_PYTHON3} -m fontTools.subset ${TAVRIK_FONT_DIR}/${file}.ttf
      --unicodes=${font_chars} --layout-features=* --flavor=woff2
      --output-file=${page_stage}/fonts/${name}.woff2
    DEPENDS ${TAVRIK_FONT_DIR}/${file}.ttf
    COMMENT "Cutting ${file} to the game's characters")
  list(APPEND page_inputs ${page_stage}/fonts/${name}.woff2)
endforeach()
add_custom_command(OUTPUT ${page_stage}/icons/icon-192.png ${page_stage}/icons/icon-512.png
  COMMAND ${CMAKE_COMMAND} -E make_directory ${page_stage}/icons
  COMMAND ${TAVRIK_PYTHON3} ${page_dir}/make_icons.py ${page_stage}/icons 192 512
  DEPENDS ${page_dir}/make_icons.py
  COMMENT "Drawing the page's icons")
list(APPEND page_inputs ${page_stage}/icons/icon-192.png ${page_stage}/icons/icon-512.png)
add_custom_target(tavrik-page ALL
  COMMAND ${CMAKE_COMMAND} -DOUT=${web_out} -DPAGE=${page_dir} -DSTAGE=${page_stage}
    -DGZIP=${TAVRIK_GZIP} -DBROTLI=${TAVRIK_BROTLI} -P ${page_dir}/build_page.cmake
  DEPENDS tavrik-wasm ${page_inputs} ${page_dir}/index.html ${page_dir}/tavrik.js
    ${page_dir}/sw.js ${page_dir}/manifest.webmanifest ${page_dir}/build_page.cmake
  COMMENT "Putting the page together in ${web_out}")
