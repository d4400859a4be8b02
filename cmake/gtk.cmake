# The desktop program: the GTK shell (src/platform/gtk) around the core, with the embedded page.
if(NOT MORV_BUILD_GTK)
  return()
endif()
include(${CMAKE_CURRENT_LIST_DIR}/ui.cmake)

pkg_check_modules(GTK REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)

file(GLOB MORV_GTK_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/gtk/*.cpp)
add_executable(morvellance ${CMAKE_SOURCE_DIR}/src/main.cpp ${MORV_GTK_SOURCES})
target_link_libraries(morvellance PRIVATE morv_core morv_assets PkgConfig::GTK)

# The web view's network set-up in a real WebKit web view under a private Xvfb.
function(morv_wire_webview_tests)
  if(NOT MORV_BUILD_TESTS)
    return()
  endif()
  find_package(GTest REQUIRED)
  include(GoogleTest)
  file(GLOB webview_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/webview/*.cpp)
  add_executable(test_webview ${webview_sources} ${CMAKE_SOURCE_DIR}/src/platform/gtk/network_proxy.cpp)
  target_link_libraries(test_webview PRIVATE morv_core morv_test_support PkgConfig::GTK)
  gtest_discover_tests(test_webview DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL morv_wire_webview_tests)

# End-to-end tests: the real program under Xvfb, driven through WebKitWebDriver. Every
# tests/e2e/*.cpp joins one program that shares one running session (see tests/e2e/session.h).
function(morv_wire_e2e_tests)
  if(NOT MORV_BUILD_TESTS)
    return()
  endif()
  file(GLOB e2e_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/e2e/*.cpp)
  if(NOT e2e_sources)
    return()
  endif()
  find_package(GTest REQUIRED)
  add_executable(test_e2e ${e2e_sources})
  # Real keyboard and mouse input on the test's X display.
  pkg_check_modules(XTEST REQUIRED IMPORTED_TARGET x11 xtst)
  target_link_libraries(test_e2e PRIVATE morv_test_support GTest::gtest_main PkgConfig::XTEST)
  target_compile_definitions(test_e2e PRIVATE MORV_E2E_PROGRAM="$<TARGET_FILE:morvellance>"
                             MORV_E2E_OUTPUT_DIR="${CMAKE_BINARY_DIR}/e2e")
  add_dependencies(test_e2e morvellance)
  add_test(NAME e2e COMMAND test_e2e)
  # One test runs every end-to-end file in one window, so its time grows with the pages.
  # It is the longest test: started first (COST) so that the others run beside it. The program,
  # its web process, the X server and the test's stream makers keep about three cores busy.
  set_tests_properties(e2e PROPERTIES TIMEOUT 2400 COST 100000 PROCESSORS 3 RESOURCE_LOCK e2e_display)
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL morv_wire_e2e_tests)
