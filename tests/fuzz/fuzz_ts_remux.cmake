# The remux of a provider's fMP4 segment into MPEG-TS (libavformat's MP4 reader on hostile bytes).
morv_fuzz_target(fuzz_ts_remux ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_ts_remux.cpp ${CMAKE_SOURCE_DIR}/src/proxy/ts_remux.cpp
  ${CMAKE_SOURCE_DIR}/src/core/mapped_text.cpp ${CMAKE_SOURCE_DIR}/src/core/huge_pages.cpp)
target_link_libraries(fuzz_ts_remux PRIVATE PkgConfig::LIBAV)
