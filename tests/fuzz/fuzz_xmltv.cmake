# The XMLTV tokenizer and programme reader.
morv_fuzz_target(fuzz_xmltv ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_xmltv.cpp ${CMAKE_SOURCE_DIR}/src/epg/xmltv.cpp
  ${CMAKE_SOURCE_DIR}/src/core/text_bounds.cpp
  ${MORV_JSON_SOURCES})
