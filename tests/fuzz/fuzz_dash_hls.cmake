# The DASH reader that answers players with HLS lists.
morv_fuzz_target(fuzz_dash_hls ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_dash_hls.cpp ${CMAKE_SOURCE_DIR}/src/proxy/dash_hls.cpp
  ${CMAKE_SOURCE_DIR}/src/proxy/dash_model.cpp ${CMAKE_SOURCE_DIR}/src/proxy/dash_segments.cpp
  ${CMAKE_SOURCE_DIR}/src/proxy/dash_time.cpp ${CMAKE_SOURCE_DIR}/src/proxy/sidx.cpp
  ${CMAKE_SOURCE_DIR}/src/proxy/xml_reader.cpp ${CMAKE_SOURCE_DIR}/src/net/url.cpp
  ${CMAKE_SOURCE_DIR}/src/net/url_resolve.cpp ${CMAKE_SOURCE_DIR}/src/core/utf8.cpp
  ${CMAKE_SOURCE_DIR}/src/core/mapped_text.cpp ${CMAKE_SOURCE_DIR}/src/core/huge_pages.cpp
  ${CMAKE_SOURCE_DIR}/src/proxy/ts_remux.cpp)
target_link_libraries(fuzz_dash_hls PRIVATE PkgConfig::LIBAV)
