include(GoogleTest)

# kv_library(NAME <target> [SOURCES ...] [LINK ...]): one library per folder, headers beside the
# sources, include paths starting at the folder.
function(kv_library)
  cmake_parse_arguments(A "SHARED" "NAME" "SOURCES;LINK;PRIVATE_LINK" ${ARGN})
  if(NOT A_SOURCES)
    # A folder whose sources have not landed yet still gives its target.
    add_library(${A_NAME} INTERFACE)
    target_include_directories(${A_NAME} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${A_NAME} INTERFACE ${A_LINK})
    return()
  endif()
  if(A_SHARED)
    add_library(${A_NAME} SHARED ${A_SOURCES})
  else()
    add_library(${A_NAME} STATIC ${A_SOURCES})
  endif()
  target_include_directories(${A_NAME} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${A_NAME} PUBLIC ${A_LINK} PRIVATE ${A_PRIVATE_LINK})
endfunction()

# kv_tests(NAME <target> LINK ... [SOURCES ...]): the folder's tests in one test executable
# (SOURCES, or else every tests/*.cpp), its cases discovered by CTest at test time.
function(kv_tests)
  cmake_parse_arguments(A "" "NAME" "LINK;SOURCES" ${ARGN})
  if(A_SOURCES)
    set(_tests ${A_SOURCES})
  else()
    file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  endif()
  if(NOT _tests)
    return()
  endif()
  add_executable(${A_NAME} ${_tests})
  target_include_directories(${A_NAME} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  target_link_libraries(${A_NAME} PRIVATE ${A_LINK} GTest::gtest_main GTest::gmock)
  target_compile_definitions(${A_NAME} PRIVATE KV_SOURCE_DIR="${CMAKE_SOURCE_DIR}" KV_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${A_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 ENVIRONMENT "KV_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()

# kv_benchmark(NAME <target> SOURCES ... LINK ...): built only with KVISLA_BENCHMARKS=ON, run by hand.
function(kv_benchmark)
  cmake_parse_arguments(A "" "NAME" "SOURCES;LINK" ${ARGN})
  if(NOT KVISLA_BENCHMARKS)
    return()
  endif()
  add_executable(${A_NAME} ${A_SOURCES})
  target_link_libraries(${A_NAME} PRIVATE ${A_LINK} benchmark::benchmark)
endfunction()
