# The table of options a udp, rtp or srt address may carry, against a model of libavformat's reading.
morv_fuzz_target(fuzz_stream_query ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_stream_query.cpp
  ${CMAKE_SOURCE_DIR}/src/player/stream_query.cpp)
