# Meeting stores for the MCP tests: a library the tests link, and `kvisl-mcp-fixture`, which
# writes a store described in JSON for the Node tests of the server (tests/mcp).
add_library(kvisl_mcp_fixture STATIC ${CMAKE_CURRENT_LIST_DIR}/fixture.cpp)
target_link_libraries(kvisl_mcp_fixture PUBLIC kv_app_lib)
add_executable(kvisl-mcp-fixture ${CMAKE_CURRENT_LIST_DIR}/fixture_main.cpp)
target_link_libraries(kvisl-mcp-fixture PRIVATE kvisl_mcp_fixture)
set_target_properties(kvisl-mcp-fixture PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
kv_test_code(kvisl_mcp_fixture kvisl-mcp-fixture)
foreach(t app_mcp_meetings_tests app_mcp_server_tests app_mcp_synk_tests app_mcp_sync_thread_tests
          app_mcp_team_tests)
  kv_test_target(t ${t})
  if(TARGET ${t})
    target_link_libraries(${t} PRIVATE kvisl_mcp_fixture)
  endif()
endforeach()
# The server's tests talk to the built executable.
kv_test_target(t app_mcp_server_tests)
if(TARGET ${t})
  add_dependencies(${t} kvisla)
endif()

# search_meetings over 1,000 meetings' transcripts against reading their bytes (run by hand).
kv_benchmark(NAME app_mcp_search_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/../../server/bench/search_bench.cpp
  LINK kvisl_mcp_fixture)
