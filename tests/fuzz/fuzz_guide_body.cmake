# The guide body's gzip inflater and plain/gzip decision.
morv_fuzz_target(fuzz_guide_body ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_guide_body.cpp
  ${CMAKE_SOURCE_DIR}/src/epg/guide_body.cpp ${CMAKE_SOURCE_DIR}/src/epg/xmltv.cpp
  ${CMAKE_SOURCE_DIR}/src/core/text_bounds.cpp
  ${MORV_JSON_SOURCES})
target_link_libraries(fuzz_guide_body PRIVATE ZLIB::ZLIB)
