# The M3U scanner and its two writers.
morv_fuzz_target(fuzz_m3u ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_m3u.cpp ${CMAKE_SOURCE_DIR}/src/playlist/m3u.cpp
  ${CMAKE_SOURCE_DIR}/src/playlist/ids.cpp ${CMAKE_SOURCE_DIR}/src/playlist/catalogue.cpp
  ${CMAKE_SOURCE_DIR}/src/net/http.cpp ${CMAKE_SOURCE_DIR}/src/net/cookie_jar.cpp
  ${CMAKE_SOURCE_DIR}/src/core/huge_pages.cpp
  ${CMAKE_SOURCE_DIR}/src/core/text_bounds.cpp ${MORV_JSON_SOURCES})
target_link_libraries(fuzz_m3u PRIVATE CURL::libcurl PkgConfig::CRYPTO)
