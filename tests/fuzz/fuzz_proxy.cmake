# The proxy's request reader and playlist rewriter.
morv_fuzz_target(fuzz_proxy ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_proxy.cpp ${CMAKE_SOURCE_DIR}/src/proxy/protocol.cpp
  ${CMAKE_SOURCE_DIR}/src/proxy/rewrite.cpp ${CMAKE_SOURCE_DIR}/src/proxy/loop_guard.cpp
  ${CMAKE_SOURCE_DIR}/src/net/url.cpp ${CMAKE_SOURCE_DIR}/src/net/url_resolve.cpp
  ${CMAKE_SOURCE_DIR}/src/core/utf8.cpp ${CMAKE_SOURCE_DIR}/src/proxy/utf16_text.cpp
  ${CMAKE_SOURCE_DIR}/src/proxy/tag_attributes.cpp ${CMAKE_SOURCE_DIR}/src/proxy/variables.cpp ${CMAKE_SOURCE_DIR}/src/proxy/ranges.cpp
  ${CMAKE_SOURCE_DIR}/src/proxy/path_address.cpp ${CMAKE_SOURCE_DIR}/src/proxy/address_space.cpp ${CMAKE_SOURCE_DIR}/src/core/huge_pages.cpp
  ${CMAKE_SOURCE_DIR}/src/core/mapped_text.cpp)
