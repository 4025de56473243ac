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
target_link_options(tavrik-wasm PRIVATE
  "SHELL:-s ALLOW_MEMORY_GROWTH=1"
  "SHELL:-s EXPORTED_RUNTIME_METHODS=['UTF8ToString','addRunDependency','removeRunDependency']"
  "SHELL:-s ENVIRONMENT=web"
  "SHELL:-s EXIT_RUNTIME=0")

# The page and its fonts beside the program.
set(TAVRIK_FONT_DIR "/usr/share/fonts/truetype/dejavu" CACHE PATH "Folder of the DejaVu fonts")
set(page_dir ${PROJECT_SOURCE_DIR}/platform/web/page)
configure_file(${page_dir}/index.html ${web_out}/index.html COPYONLY)
configure_file(${page_dir}/tavrik.js ${web_out}/tavrik.js COPYONLY)
configure_file(${TAVRIK_FONT_DIR}/DejaVuSans.ttf ${web_out}/fonts/regular.ttf COPYONLY)
configure_file(${TAVRIK_FONT_DIR}/DejaVuSans-Bold.ttf ${web_out}/fonts/bold.ttf COPYONLY)
