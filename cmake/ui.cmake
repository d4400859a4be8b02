# The embedded front end: build ui/ with Vite into the build tree, compress every file of its
# output into a generated source (tools/embed_assets), and compile that into morv_assets, which
# the desktop program and the shell tests link. The core never depends on it.
include_guard(GLOBAL)

set(MORV_UI_DIR ${CMAKE_SOURCE_DIR}/ui)
# Each build tree gets its own output folder, so builds in several trees never share one dist.
set(MORV_UI_DIST ${CMAKE_BINARY_DIR}/ui/dist)
set(MORV_UI_STAMP ${CMAKE_BINARY_DIR}/ui/dist.stamp)
set(MORV_ASSETS_CPP ${CMAKE_BINARY_DIR}/generated/embedded_assets.cpp)

file(GLOB_RECURSE MORV_UI_INPUTS CONFIGURE_DEPENDS ${MORV_UI_DIR}/src/* ${MORV_UI_DIR}/public/*)
list(APPEND MORV_UI_INPUTS ${MORV_UI_DIR}/index.html ${MORV_UI_DIR}/package-lock.json
     ${MORV_UI_DIR}/vite.config.ts ${MORV_UI_DIR}/tsconfig.json)

add_custom_command(
  OUTPUT ${MORV_UI_STAMP}
  COMMAND ${CMAKE_COMMAND} -DUI_DIR=${MORV_UI_DIR} -DOUT_DIR=${MORV_UI_DIST} -DSTAMP=${MORV_UI_STAMP}
          -P ${CMAKE_SOURCE_DIR}/tools/embed_assets/build_ui.cmake
  DEPENDS ${MORV_UI_INPUTS} ${CMAKE_SOURCE_DIR}/tools/embed_assets/build_ui.cmake
  COMMENT "Building the front end"
  VERBATIM)

add_executable(morv-embed-assets tools/embed_assets/main.cpp)
target_link_libraries(morv-embed-assets PRIVATE PkgConfig::BROTLI)
set_target_properties(morv-embed-assets PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

add_custom_command(
  OUTPUT ${MORV_ASSETS_CPP}
  COMMAND morv-embed-assets ${MORV_UI_DIST} ${CMAKE_SOURCE_DIR}/icons/32x32.png ${MORV_ASSETS_CPP}
  DEPENDS ${MORV_UI_STAMP} morv-embed-assets ${CMAKE_SOURCE_DIR}/icons/32x32.png
  COMMENT "Embedding the front end"
  VERBATIM)

add_library(morv_assets STATIC ${MORV_ASSETS_CPP})
target_link_libraries(morv_assets PUBLIC morv_core)

# Wired once the tests folder has made its targets (it is added after the cmake modules).
function(morv_wire_ui_tests)
  if(NOT MORV_BUILD_TESTS)
    return()
  endif()
  if(TARGET test_shell)
    target_link_libraries(test_shell PRIVATE morv_assets)
    target_compile_definitions(test_shell PRIVATE MORV_UI_DIST="${MORV_UI_DIST}")
  endif()
  # Vitest would start a worker per core beside everything else CTest runs; it gets three
  # workers and counts as three of CTest's slots.
  add_test(NAME ui_unit COMMAND ${MORV_UI_DIR}/node_modules/.bin/vitest run --reporter=dot --maxWorkers=3
           WORKING_DIRECTORY ${MORV_UI_DIR})
  set_tests_properties(ui_unit PROPERTIES TIMEOUT 300 PROCESSORS 3)
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL morv_wire_ui_tests)
