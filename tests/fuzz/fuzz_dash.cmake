# The DASH manifest reader and rewriter.
morv_fuzz_target(fuzz_dash ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_dash.cpp ${CMAKE_SOURCE_DIR}/src/proxy/dash_rewrite.cpp
  ${CMAKE_SOURCE_DIR}/src/proxy/xml_reader.cpp ${CMAKE_SOURCE_DIR}/src/proxy/path_address.cpp
  ${CMAKE_SOURCE_DIR}/src/proxy/address_space.cpp
  ${CMAKE_SOURCE_DIR}/src/net/url.cpp ${CMAKE_SOURCE_DIR}/src/net/url_resolve.cpp ${CMAKE_SOURCE_DIR}/src/core/utf8.cpp
  ${CMAKE_SOURCE_DIR}/src/core/huge_pages.cpp
  ${CMAKE_SOURCE_DIR}/src/core/mapped_text.cpp)
