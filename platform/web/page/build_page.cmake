# Puts the page together in OUT once the program is linked (cmake -P, from app/web.cmake):
# every file the page loads gets a name with its content's hash (so a server may let browsers
# keep it for good, and a new build is new names), index.html, the manifest and the service
# worker name them, files of older builds go, and each text or WebAssembly file gets gzip and
# (where Debian's brotli is installed) brotli siblings for the page server to send as they are.
#   -DOUT=web folder -DPAGE=platform/web/page -DSTAGE=folder with fonts/ and icons/
#   -DGZIP=gzip -DBROTLI=brotli or ""
cmake_minimum_required(VERSION 3.25)

set(made "")
# hashed(SOURCE NAME_STEM EXTENSION VAR): copies SOURCE to OUT/NAME_STEM.<hash>.EXTENSION.
function(hashed source stem ext var)
  file(SHA256 ${source} sum)
  string(SUBSTRING ${sum} 0 16 sum)
  set(name ${stem}.${sum}.${ext})
  configure_file(${source} ${OUT}/${name} COPYONLY)
  set(${var} ${name} PARENT_SCOPE)
  set(made ${made} ${name} PARENT_SCOPE)
endfunction()

hashed(${OUT}/tavrik-wasm.wasm tavrik-wasm wasm WASM)
hashed(${OUT}/tavrik-wasm.js tavrik-wasm js WASM_SCRIPT)
hashed(${STAGE}/fonts/regular.woff2 fonts/regular woff2 FONT_REGULAR)
hashed(${STAGE}/fonts/bold.woff2 fonts/bold woff2 FONT_BOLD)
hashed(${STAGE}/icons/icon-192.png icon-192 png ICON_192)
hashed(${STAGE}/icons/icon-512.png icon-512 png ICON_512)
configure_file(${PAGE}/tavrik.js ${STAGE}/tavrik.js @ONLY)
hashed(${STAGE}/tavrik.js tavrik js PAGE_SCRIPT)
configure_file(${PAGE}/index.html ${OUT}/index.html @ONLY)
configure_file(${PAGE}/manifest.webmanifest ${OUT}/manifest.webmanifest @ONLY)

# The worker keeps the page and everything it names; its cache is named after this build.
file(SHA256 ${OUT}/index.html VERSION)
string(SUBSTRING ${VERSION} 0 16 VERSION)
set(FILES "'./', 'manifest.webmanifest'")
foreach(name ${made})
  string(APPEND FILES ", '${name}'")
endforeach()
configure_file(${PAGE}/sw.js ${OUT}/sw.js @ONLY)

# Hashed files of earlier builds, and their compressed siblings.
file(GLOB_RECURSE present RELATIVE ${OUT} ${OUT}/*)
foreach(name ${present})
  string(REGEX REPLACE "\\.(gz|br)$" "" plain ${name})
  if(plain MATCHES "\\.[0-9a-f]+\\.[a-z0-9]+$" AND NOT plain IN_LIST made)
    file(REMOVE ${OUT}/${name})
  endif()
endforeach()

# Precompressed siblings, made only when the file is newer than them.
set(compressible index.html sw.js manifest.webmanifest)
foreach(name ${made})
  if(name MATCHES "\\.(js|wasm)$")
    list(APPEND compressible ${name})
  endif()
endforeach()
foreach(name ${compressible})
  set(file ${OUT}/${name})
  if(NOT EXISTS ${file}.gz OR ${file} IS_NEWER_THAN ${file}.gz)
    execute_process(COMMAND ${GZIP} -9 -n -c ${file} OUTPUT_FILE ${file}.gz COMMAND_ERROR_IS_FATAL ANY)
  endif()
  if(BROTLI AND (NOT EXISTS ${file}.br OR ${file} IS_NEWER_THAN ${file}.br))
    execute_process(COMMAND ${BROTLI} -q 11 -f -o ${file}.br ${file} COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
