# A large answer cut into slices for the page, and rebuilt.
morv_fuzz_target(fuzz_answer_slices ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_answer_slices.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/answer_slices.cpp ${MORV_JSON_SOURCES})
