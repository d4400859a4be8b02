# The Xtream Codes records and their mapping to catalogue records.
morv_fuzz_target(fuzz_xtream ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_xtream.cpp
  ${CMAKE_SOURCE_DIR}/src/playlist/xtream_records.cpp ${CMAKE_SOURCE_DIR}/src/playlist/xtream_map.cpp
  ${CMAKE_SOURCE_DIR}/src/playlist/ids.cpp ${CMAKE_SOURCE_DIR}/src/playlist/catalogue.cpp
  ${CMAKE_SOURCE_DIR}/src/net/url.cpp
  ${CMAKE_SOURCE_DIR}/src/core/text_bounds.cpp ${MORV_JSON_SOURCES})
target_link_libraries(fuzz_xtream PRIVATE PkgConfig::CRYPTO)
