# The guide body's gzip inflater and plain/gzip decision; gzip members made by the tests' encoder.
morv_fuzz_target(fuzz_guide_body ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_guide_body.cpp
  ${CMAKE_SOURCE_DIR}/src/epg/guide_body.cpp ${CMAKE_SOURCE_DIR}/src/epg/xmltv.cpp
  ${CMAKE_SOURCE_DIR}/src/core/text_bounds.cpp ${CMAKE_SOURCE_DIR}/tests/support/coded.cpp
  ${MORV_JSON_SOURCES})
target_include_directories(fuzz_guide_body PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(fuzz_guide_body PRIVATE ZLIB::ZLIB PkgConfig::BROTLI)
