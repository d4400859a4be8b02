# Page tests: the built page in headless Chromium (tests/page, Playwright), served with the policy
# header the program sends. Each tests/page/specs/*.spec.mjs is one CTest test, page_<name>.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/ui.cmake)

if(NOT MORV_BUILD_TESTS)
  return()
endif()

# Prints the program's Content-Security-Policy header for index.html (from the embedded table).
add_executable(morv-page-csp ${CMAKE_SOURCE_DIR}/tests/page/page_csp.cpp)
target_link_libraries(morv-page-csp PRIVATE morv_assets)
set_target_properties(morv-page-csp PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

set(MORV_PAGE_TEST_PROCESSORS 2)

function(morv_wire_page_tests)
  find_program(MORV_NODE node)
  if(NOT MORV_NODE)
    message(WARNING "node not found: page tests are not registered")
    return()
  endif()
  file(GLOB specs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/page/specs/*.spec.mjs)
  foreach(spec ${specs})
    get_filename_component(name ${spec} NAME)
    string(REGEX REPLACE "\\.spec\\.mjs$" "" name ${name})
    add_test(NAME page_${name} COMMAND ${MORV_NODE} --test --test-reporter=spec ${spec}
             WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/tests/page)
    # A page test keeps about two cores busy (Chromium's browser and page processes, node and
    # the stream servers), so CTest counts it as two of its parallel slots: the run's load then
    # stays near the number of cores instead of several times it.
    set_tests_properties(page_${name} PROPERTIES TIMEOUT 900 COST 1000 PROCESSORS ${MORV_PAGE_TEST_PROCESSORS}
      ENVIRONMENT "MORV_UI_DIST=${MORV_UI_DIST};MORV_PAGE_CSP_TOOL=$<TARGET_FILE:morv-page-csp>")
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL morv_wire_page_tests)
