# The proxy's content-coding decoder (gzip, deflate, br) with its memory on a byte budget; bodies of
# its own making coded by the tests' encoders.
morv_fuzz_target(fuzz_content_coding ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_content_coding.cpp
  ${CMAKE_SOURCE_DIR}/src/proxy/content_coding.cpp ${CMAKE_SOURCE_DIR}/src/proxy/budget.cpp
  ${CMAKE_SOURCE_DIR}/src/core/utf8.cpp ${CMAKE_SOURCE_DIR}/src/core/huge_pages.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/coded.cpp
  ${CMAKE_SOURCE_DIR}/src/core/mapped_text.cpp)
target_include_directories(fuzz_content_coding PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(fuzz_content_coding PRIVATE ZLIB::ZLIB PkgConfig::BROTLI)
