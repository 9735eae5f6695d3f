# Writes the site's service worker:
#   cmake -DSITE=DIR -DTEMPLATE=service_worker.js -DOUT=DIR/sw.js -P web_offline.cmake
# Its version is the SHA-256 of every file of the site (names and bytes), so
# any change to the site makes a new worker with a new cache; the files the
# page needs to start are those outside fluidsynth/ and soundfont/, which
# the page fetches only for MIDI music, and other than the editor's program
# (qor-edit.*), fetched only to edit (the worker keeps them as they come).
foreach(var SITE TEMPLATE OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "web_offline.cmake needs -D${var}=...")
  endif()
endforeach()
get_filename_component(out_name "${OUT}" NAME)
file(GLOB_RECURSE files RELATIVE "${SITE}" LIST_DIRECTORIES false "${SITE}/*")
list(SORT files)
set(summary "")
set(start "\"./\"")
foreach(f ${files})
  if(f STREQUAL out_name)
    continue()
  endif()
  file(SHA256 "${SITE}/${f}" digest)
  string(APPEND summary "${f} ${digest}\n")
  if(NOT f MATCHES "^(fluidsynth|soundfont)/" AND NOT f MATCHES "^qor-edit\\.")
    string(APPEND start ", \"${f}\"")
  endif()
endforeach()
string(SHA256 version "${summary}")
string(SUBSTRING "${version}" 0 16 QOR_SITE_VERSION)
set(QOR_SITE_FILES "${start}")
configure_file("${TEMPLATE}" "${OUT}" @ONLY)
