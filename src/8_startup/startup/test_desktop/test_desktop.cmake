# The test build's own start-up (scripts/test's build only; included from src/CMakeLists.txt): the
# test desktop, its /test/ routes, the test commands and the tests' stand-ins, a library that only
# this build's kvisla and the tests link. The product's libraries compile the same in both builds,
# so the user's build (build/) takes every one of their files from the compiler cache.
file(GLOB kv_test_desktop_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
list(REMOVE_ITEM kv_test_desktop_sources ${CMAKE_CURRENT_LIST_DIR}/test_main.cpp)
kv_library(NAME kvisla_test_desktop INCLUDE_DIR ${PROJECT_SOURCE_DIR}/src SOURCES ${kv_test_desktop_sources}
  LINK kv_app_lib kv_shell_test_routes PRIVATE_LINK vimse_capture)
kv_test_code(kvisla_test_desktop)

# This build's kvisla: main.cpp's entry, with the test build's start-up installed before it runs.
set_property(TARGET kvisla PROPERTY SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_main.cpp)
target_link_libraries(kvisla PRIVATE kvisla_test_desktop)

# The test desktop's own tests, which record from its simulated microphone through the capture layer.
file(GLOB kv_test_desktop_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/*.cpp)
kv_tests(NAME app_startup_test_desktop_tests SOURCES ${kv_test_desktop_tests}
  LINK ${kv_app_test_link} kvisla_test_desktop vimse_capture vimse_recorder_testing PCH kv_app_test_pch)
target_include_directories(app_startup_test_desktop_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests)
