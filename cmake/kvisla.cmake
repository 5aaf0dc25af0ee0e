
# Precompiled headers: the standard library and the outside headers that most files include, parsed
# once per kind of target instead of once per file (each file still includes what it uses). The
# libraries' take only outside headers, so an edit of our own headers never rebuilds them; the test
# executables' take some of ours too (below). gcc takes a precompiled header only where it was made
# with the same flags and no macro that the user lacks, so each is built by a target of its own with
# the fewest macros: kv_lib_pch for the libraries (-fPIC), kv_test_pch for the test executables
# (-fPIE, with GoogleTest); the engine library, which has flags of its own, has its own.
set(KV_PCH_STD <algorithm> <array> <atomic> <chrono> <condition_variable> <cstddef> <cstdint> <deque>
  <filesystem> <functional> <map> <memory> <mutex> <optional> <set> <span> <string> <string_view> <thread>
  <tuple> <unordered_map> <utility> <variant> <vector>)
set(KV_PCH_LIB ${KV_PCH_STD} <tl/expected.hpp> <fmt/core.h>)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/kv_pch.cpp CONTENT "// Builds a precompiled header.\n")
# Only the unoptimised build's libraries take kv_lib_pch (kv_library): another build type would
# compile it for nothing.
if(CMAKE_BUILD_TYPE STREQUAL "Test")
  add_library(kv_lib_pch OBJECT ${CMAKE_BINARY_DIR}/kv_pch.cpp)
  target_link_libraries(kv_lib_pch PRIVATE tl::expected fmt::fmt)
  target_precompile_headers(kv_lib_pch PRIVATE ${KV_PCH_LIB})
  target_compile_definitions(kv_lib_pch PRIVATE _REENTRANT)
endif()
# Test code compiles without optimisation or debug information in every build type: its compile
# time, not its speed, is what a build feels (the libraries it tests keep the build type's flags).
set(KV_TEST_CODE_OPTIONS -O0 -g0)

# The test executables' precompiled headers hold some of our own headers too, those that most test
# batches include and that cost the most to parse in each: an edit of one rebuilds the header and
# then every test file built on it, where it rebuilt most of them anyway, and a build from scratch
# (CI's) spends a tenth less processor time on the test files. A header that only a few batches
# include stays out: it would save little and rebuild many, and a larger precompiled header costs
# each batch a little to load (the JSON library that seven batches use cost the others about as much
# as it saved those). kv_test_pch serves every test executable: the standard and outside headers, <regex>
# with the calls the tests make instantiated once in it (the templates a precompiled header uses are
# instantiated in it), and the base/ headers that nearly every test includes. kv_app_test_pch
# (src/CMakeLists.txt) adds, for the executables that test the application, the headers most of
# them share.
# The headers the build writes for the precompiled headers are named by a folder on the include
# path (<kv_test_pch_regex.hpp>), not by their path: CMake writes a path into the precompiled header's
# source as it is, and a path of the build folder there would make every file built on it differ
# from one clone to the next for the compiler cache.
set(KV_PCH_INCLUDE_DIR ${CMAKE_BINARY_DIR}/kv_pch_include)
file(CONFIGURE OUTPUT ${KV_PCH_INCLUDE_DIR}/kv_test_pch_regex.hpp CONTENT [[
// The std::regex calls of the tests, instantiated in their precompiled header.
#include <regex>
#include <string>
namespace kv_test_pch {
inline void regex_calls(const std::string& text) {
  std::regex pattern(text, std::regex::icase);
  std::regex copy = pattern;
  std::smatch match;
  (void)std::regex_match(text, match, copy);
  (void)std::regex_match(text, std::regex("."));
  (void)std::regex_search(text, match, pattern);
  (void)std::regex_search(text, pattern);
  (void)std::regex_replace(text, pattern, "");
  (void)std::regex_replace(text, pattern, text);
  (void)match[1].str();
  (void)std::string(match[1]);
  (void)match.str(1);
}
}  // namespace kv_test_pch
]])
set(KV_PCH_TEST ${KV_PCH_LIB} <coroutine> <fstream> <future> <random> <regex> <shared_mutex> <sstream>
  <unordered_set> <gtest/gtest.h> <gmock/gmock.h> <kv_test_pch_regex.hpp>
  <base/result.hpp> <base/json.hpp> <base/clock.hpp> <base/channel.hpp> <base/runtime.hpp> <base/thread.hpp>
  <base/log.hpp> <base/poison.hpp>)

# kv_test_pch(<owner> HEADERS <header>... LINK <library>...): a precompiled header for test
# executables, built with their flags and with the macros of the libraries they link (clang
# refuses one made with another value of a macro, and a macro it lacks could change a header).
function(kv_test_pch owner)
  cmake_parse_arguments(A "" "" "HEADERS;LINK" ${ARGN})
  add_library(${owner} OBJECT ${CMAKE_BINARY_DIR}/kv_pch.cpp)
  set_property(GLOBAL APPEND PROPERTY KV_TEST_TARGETS ${owner})
  set_target_properties(${owner} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(${owner} PRIVATE -fPIE ${KV_TEST_CODE_OPTIONS})
  target_link_libraries(${owner} PRIVATE ${A_LINK} tl::expected fmt::fmt GTest::gtest GTest::gmock)
  target_precompile_headers(${owner} PRIVATE ${A_HEADERS})
  target_compile_definitions(${owner} PRIVATE _REENTRANT)
  target_include_directories(${owner} PRIVATE ${KV_PCH_INCLUDE_DIR})
  if(KVISLA_TEST_DESKTOP)
    target_compile_definitions(${owner} PRIVATE KVISLA_TEST_DESKTOP)
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # The code of the header's inline functions and of the templates instantiated in it (the test
    # framework's, the standard library's, ours) is compiled once, into an object of its own that
    # the executables link, instead of again in every batch that calls it (a sixth of base_tests'
    # batch, a few percent of the others'). The object holds every such function, also those that
    # call what no executable links (the framework's char8_t printers), so the executables drop
    # what nothing calls (kv_tests links with --gc-sections), each function in a section of its own.
    target_compile_options(${owner} PRIVATE -fpch-codegen)
    set(pch ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${owner}.dir/cmake_pch.hxx.pch)
    set(code ${CMAKE_CURRENT_BINARY_DIR}/${owner}_code.o)
    # The code is compiled with the build's flags as the files built on the header are (a
    # sanitizer's among them: without it this code would run uninstrumented).
    separate_arguments(cxx_flags UNIX_COMMAND "${CMAKE_CXX_FLAGS}")
    add_custom_command(OUTPUT ${code}
      COMMAND ${CMAKE_CXX_COMPILER} ${cxx_flags} -fPIE -pthread ${KV_TEST_CODE_OPTIONS} ${KV_SANITIZE_FLAGS} -ffunction-sections -c ${pch} -o ${code}
      DEPENDS ${pch} ${owner}
      COMMENT "Compiling the code of the precompiled header ${owner}"
      VERBATIM)
    add_library(${owner}_code STATIC ${code})
    set_target_properties(${owner}_code PROPERTIES LINKER_LANGUAGE CXX)
  endif()
endfunction()
kv_test_pch(kv_test_pch HEADERS ${KV_PCH_TEST} LINK kv_base)

# kv_test_code(<target>...): code that only tests run (the fakes, the test desktop, their programs)
# compiles as the tests' own code does, in every build type: no user's program holds it, and it
# costs a third of its optimised compile.
function(kv_test_code)
  foreach(t ${ARGN})
    target_compile_options(${t} PRIVATE ${KV_TEST_CODE_OPTIONS})
  endforeach()
endfunction()

# kv_use_pch(<target> <pch owner>): libpulse's flags define _REENTRANT (as -pthread does) for most
# targets, and the standard headers look at it, so every user of a shared header defines it.
function(kv_use_pch target owner)
  target_precompile_headers(${target} REUSE_FROM ${owner})
  target_compile_definitions(${target} PRIVATE _REENTRANT)
  target_include_directories(${target} PRIVATE ${KV_PCH_INCLUDE_DIR})
endfunction()

# kv_test_path(<target> <PRIVATE|INTERFACE> <NAME> <path>): a path of this build (a fixture's folder,
# a built program, a model the build writes) that <target>'s C++ files read as the macro <NAME>. The
# macro names a string that one small file of the build defines (kv_test_paths.cpp, the one compile
# that names this folder), declared by a header that each file includes first: as the macro's value
# in each file's flags, the path of the clone made every such compile differ from one clone to the
# next for the compiler cache. The path may be a generator expression ($<TARGET_FILE:...>).
add_library(kv_test_paths STATIC)
function(kv_write_test_paths)
  get_property(names GLOBAL PROPERTY KV_TEST_PATHS)
  set(text "// Written by the build (kv_test_path, cmake/kvisla.cmake): the paths of this build.\n")
  foreach(name ${names})
    get_property(path GLOBAL PROPERTY KV_TEST_PATH_${name})
    string(APPEND text "extern \"C\" const char kv_test_path_${name}[] = \"${path}\";\n")
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/kv_test_paths.cpp CONTENT "${text}")
  target_sources(kv_test_paths PRIVATE ${CMAKE_BINARY_DIR}/kv_test_paths.cpp)
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL kv_write_test_paths)
function(kv_test_path target scope name path)
  set(header ${KV_PCH_INCLUDE_DIR}/kv_test_paths/${name}.hpp)
  get_property(known GLOBAL PROPERTY KV_TEST_PATHS)
  if(NOT name IN_LIST known)
    if(path MATCHES "[\"\\\\]")
      message(FATAL_ERROR "kv_test_path: ${name} cannot hold a quote or a backslash: ${path}")
    endif()
    set_property(GLOBAL APPEND PROPERTY KV_TEST_PATHS ${name})
    file(CONFIGURE OUTPUT ${header} CONTENT [[
// Written by the build (kv_test_path, cmake/kvisla.cmake): a path of this build, in kv_test_paths.cpp.
#pragma once
extern "C" const char kv_test_path_@name@[];
#define @name@ kv_test_path_@name@
]] @ONLY)
    set_property(GLOBAL PROPERTY KV_TEST_PATH_${name} ${path})
  endif()
  target_link_libraries(${target} ${scope} kv_test_paths)
  target_compile_options(${target} ${scope} "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include ${header}>")
endfunction()

# kv_test_dirs(<target>): the folders of this build, which the tests read their fixtures from
# (KV_SOURCE_DIR) and start the built programs in (KV_BINARY_DIR).
function(kv_test_dirs target)
  kv_test_path(${target} PRIVATE KV_SOURCE_DIR ${CMAKE_SOURCE_DIR})
  kv_test_path(${target} PRIVATE KV_BINARY_DIR ${CMAKE_BINARY_DIR})
endfunction()

# The libraries every other one uses, base/, platform/ and shell/, are included by a path that names
# them ("base/log.hpp"), from a folder of the build that holds links to those three alone: with the
# repository root itself on the include path, a file of any floor could include any header of src/
# from the root ("src/7_commands/commands/command_table.hpp"), past the floors' rules.
set(KV_NAMED_INCLUDE_DIR ${CMAKE_BINARY_DIR}/named_include)
file(MAKE_DIRECTORY ${KV_NAMED_INCLUDE_DIR})
foreach(lib base platform shell)
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${lib} ${KV_NAMED_INCLUDE_DIR}/${lib} SYMBOLIC)
endforeach()

# kv_library(NAME <target> [SHARED] [HOT] [SOURCES ...] [LINK ...]): one library per folder,
# headers beside the sources, include paths starting at the folder. The test build compiles
# without optimisation; a HOT library keeps -O1 there, for code whose speed the tests feel in
# every process (the text normaliser's tables, JSON, the speech engine's decoding), with a
# precompiled header of its own made at that level.
function(kv_library)
  cmake_parse_arguments(A "SHARED;HOT" "NAME;INCLUDE_DIR" "SOURCES;LINK;PRIVATE_LINK" ${ARGN})
  # Headers are included from the folder's own root, unless the library is included by a path that
  # names it ("base/log.hpp": INCLUDE_DIR is then KV_NAMED_INCLUDE_DIR).
  if(NOT A_INCLUDE_DIR)
    set(A_INCLUDE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  if(NOT A_SOURCES)
    # A folder whose sources have not landed yet still gives its target.
    add_library(${A_NAME} INTERFACE)
    target_include_directories(${A_NAME} INTERFACE ${A_INCLUDE_DIR})
    target_link_libraries(${A_NAME} INTERFACE ${A_LINK})
    return()
  endif()
  kv_unity(compiled ${A_NAME} ${A_SOURCES})
  if(A_SHARED)
    add_library(${A_NAME} SHARED ${compiled})
  else()
    add_library(${A_NAME} STATIC ${compiled})
  endif()
  target_include_directories(${A_NAME} PUBLIC ${A_INCLUDE_DIR})
  target_link_libraries(${A_NAME} PUBLIC ${A_LINK} PRIVATE ${A_PRIVATE_LINK})
  set(hot OFF)
  if(A_HOT AND CMAKE_BUILD_TYPE STREQUAL "Test")
    set(hot ON)
    target_compile_options(${A_NAME} PRIVATE -O1)
  endif()
  if(NOT CMAKE_BUILD_TYPE STREQUAL "Test")
    # An optimised library goes without a precompiled header: clang's is named by its folder in
    # every file built on it, so the test build's files could not serve the user's build (build/)
    # from the compiler cache; at -O2 parsing is a fifth of a batch's time.
  elseif(A_SHARED)
    target_precompile_headers(${A_NAME} PRIVATE ${KV_PCH_STD})
  elseif(hot)
    target_precompile_headers(${A_NAME} PRIVATE ${KV_PCH_LIB})
    target_compile_definitions(${A_NAME} PRIVATE _REENTRANT)
  else()
    # Every library links kv_base, and with it fmt and tl::expected.
    kv_use_pch(${A_NAME} kv_lib_pch)
  endif()
endfunction()

# Libraries and test executables compile their files in batches of KV_UNITY_BATCH (a unity build):
# the files of a folder share its headers (and the tests their fixtures), whose parsing, templates
# and inline code a batch compiles once instead of once per file. A batch holds all the files of
# all but the largest targets, since each batch less saves more than the larger ones cost: the
# libraries' optimised compile took 579 processor-seconds in batches of 16, 511 in batches of 32
# and 485 in batches of 64 (floor 7's one batch needs 1.3 GB); app_small_tests' first 58 files
# took 68 processor-seconds in four batches, 60 in two and 52 in one. The price is an edit's
# rebuild: one file's change recompiles its whole batch (about a minute on floor 7). The files of
# a batch are one translation unit, so names at file scope (anonymous namespaces, statics,
# using-directives) must not meet: files give theirs names of their own (a log target is
# k<File>LogTarget) and share a helper with the same logic through a header. A file below
# replaces the global operator new to count allocations (which the other files must not see
# inlined), and compiles on its own. A new clash shows as a redefinition in a unity_*.cxx; rename
# the helper. The files of one executable also need suite names of their own (the test framework
# fails a suite whose tests have different fixtures).
# A folder's batch size is a setting: scripts/test (CI) and scripts/run (the user's build, build/)
# keep 64, so their batches are the same files and the user's build takes its compiles from the
# test build's compiler cache; a developer's edit loop (build-dev/, docs/guide.md) sets 0, every
# file compiling on its own, so an edit rebuilds that file alone.
set(KV_UNITY_BATCH 64 CACHE STRING "Files per unity batch; 0 builds every file on its own")
set(KV_UNITY_ALONE
  # Test files that replace the global operator new to count allocations.
  base/tests/log_test.cpp src/7_commands/commands/tests/invoke_test.cpp)

# kv_settings_header(<target> <header> <NAME>=<value>...): build settings that a file of <target>
# reads, as macros of a header the build writes (<header>, included as "kv_settings/<header>"),
# instead of as definitions of that file: CMake compiles a file with definitions of its own outside
# its batch, where it parsed the batch's headers again: floor 2's four such files took 14.5
# processor-seconds on their own and add 9 to its batches. The header is written only when a
# setting changes, which rebuilds the files that include it.
set(KV_SETTINGS_DIR ${CMAKE_BINARY_DIR}/kv_settings_include)
function(kv_settings_header target header)
  set(text "// Written by the build from its settings (the CMake cache): do not edit.\n#pragma once\n")
  foreach(setting ${ARGN})
    string(FIND "${setting}" "=" eq)
    string(SUBSTRING "${setting}" 0 ${eq} name)
    math(EXPR eq "${eq} + 1")
    string(SUBSTRING "${setting}" ${eq} -1 value)
    string(APPEND text "#define ${name} ${value}\n")
  endforeach()
  set(path ${KV_SETTINGS_DIR}/kv_settings/${header})
  set(old "")
  if(EXISTS ${path})
    file(READ ${path} old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE ${path} "${text}")
  endif()
  target_include_directories(${target} PRIVATE ${KV_SETTINGS_DIR})
endfunction()

# kv_unity(<var> <target> <sources>...): the files <target> compiles: its C++ sources in batches of
# KV_UNITY_BATCH, in the order given, but for the KV_UNITY_ALONE files, which compile on their own
# as every other source does. The batch files are written here rather than by CMake's UNITY_BUILD,
# which names each source by its absolute path: a batch made in one folder then never matched one
# made in another clone or worktree, and a build there took only the files outside batches from the
# compiler cache. Ours name each source relative to the batch's own folder, so a build folder at the
# same place in any clone writes the same batches (and the compiler cache, with CCACHE_BASEDIR, sees
# the same command). A batch is rewritten only when its list of files changes.
function(kv_unity var target)
  if(KV_UNITY_BATCH LESS_EQUAL 0)
    set(${var} ${ARGN} PARENT_SCOPE)
    return()
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/kv_unity/${target})
  set(compiled "")
  set(batch "")
  set(count 0)
  set(index 0)
  foreach(f ${ARGN} "")
    if(NOT f STREQUAL "")
      get_filename_component(f ${f} ABSOLUTE)
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${f})
      if(rel IN_LIST KV_UNITY_ALONE OR NOT f MATCHES "\\.(cpp|cc|cxx)$")
        list(APPEND compiled ${f})
        continue()
      endif()
      file(RELATIVE_PATH inc ${dir} ${f})
      string(APPEND batch "#include \"${inc}\"\n")
      math(EXPR count "${count} + 1")
    endif()
    if(count GREATER 0 AND (count EQUAL KV_UNITY_BATCH OR f STREQUAL ""))
      set(out ${dir}/unity_${index}_cxx.cxx)
      file(CONFIGURE OUTPUT ${out} CONTENT "// A batch of ${target}'s sources (cmake/kvisla.cmake).\n${batch}" @ONLY)
      list(APPEND compiled ${out})
      math(EXPR index "${index} + 1")
      set(batch "")
      set(count 0)
    endif()
  endforeach()
  set(${var} ${compiled} PARENT_SCOPE)
endfunction()

# Test executables whose suites wait on real time for tens of seconds (recordings, workers, streams).
# CTest orders a run by what it timed before, and without a record (a fresh clone) by the order of
# the folders, which put these last, running on alone at the end; a cost of their own starts them first.
# Their suites carry the label "slow" and the target kv_slow_tests builds them: scripts/test builds
# them right after kvisla and runs their suites beside the rest of the build, where their waiting
# costs no wall time (about three minutes of it for a fraction of a minute of processor time).
set(KV_SLOW_TESTS e2e_tests transcribe_tests app_startup_tests app_mote_capture_tests app_actions_tests)
add_custom_target(kv_slow_tests)

# The suites that wait on real time (recordings, workers, streams, paste, sound output) carry the
# CTest label "realtime", which scripts/test-under-load runs on two loaded cores: every suite of the
# executables below, and a suite of any executable whose name matches KV_REALTIME_SUITES (an end-to-end
# suite is named so: ...EndToEnd or ...E2e).
set(KV_REALTIME_TESTS e2e_tests vimse_recorder_tests app_mote_capture_tests app_audio_tests
  app_paste_tx_tests)
set(KV_REALTIME_SUITES "^(.*(EndToEnd|E2e|E2E)|PulseOutput|LiveStream|LiveFeedBound|LiveMode|StreamUpdate|SkyStreamTest|SkyDictation|DesktopRoutes)$")

# kv_test_target(<var> <name>): the executable that holds the tests named <name> after their folder;
# the folders with only a few test files share one (src/CMakeLists.txt), and what a folder's tests
# link or wait for goes to that one.
function(kv_test_target var name)
  get_property(shared GLOBAL PROPERTY KV_TEST_TARGET_${name})
  if(shared)
    set(${var} ${shared} PARENT_SCOPE)
  else()
    set(${var} ${name} PARENT_SCOPE)
  endif()
endfunction()

# kv_tests(NAME <target> LINK ... [SOURCES ...] [PCH <owner>] [TEST_PROPERTIES ...]): the folder's tests in one
# test executable (SOURCES, or else every tests/*.cpp), its cases discovered by CTest at test time,
# built on the precompiled header of PCH (kv_test_pch unless given), which must have been made with
# the macros of LINK.
function(kv_tests)
  cmake_parse_arguments(A "" "NAME;PCH" "LINK;SOURCES;TEST_PROPERTIES" ${ARGN})
  if(NOT A_PCH)
    set(A_PCH kv_test_pch)
  endif()
  if(A_SOURCES)
    set(_tests ${A_SOURCES})
  else()
    file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  endif()
  if(NOT _tests)
    return()
  endif()
  # Every test executable checks that its run leaves the temporary folder as it found it.
  kv_unity(compiled ${A_NAME} ${_tests} ${PROJECT_SOURCE_DIR}/base/testing/leftover_check.cpp)
  add_executable(${A_NAME} ${compiled})
  set_property(GLOBAL APPEND PROPERTY KV_TEST_TARGETS ${A_NAME})
  kv_use_pch(${A_NAME} ${A_PCH})
  target_compile_options(${A_NAME} PRIVATE ${KV_TEST_CODE_OPTIONS})
  if(KVISLA_TEST_DESKTOP)
    target_compile_definitions(${A_NAME} PRIVATE KVISLA_TEST_DESKTOP)
  endif()
  target_include_directories(${A_NAME} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  # fmt for the precompiled header's fmt/core.h, which needs fmt's macros.
  target_link_libraries(${A_NAME} PRIVATE ${A_LINK} GTest::gtest_main GTest::gmock fmt::fmt)
  if(TARGET ${A_PCH}_code)
    # The precompiled header's compiled code (kv_test_pch), of which the executable keeps what it calls.
    target_link_libraries(${A_NAME} PRIVATE ${A_PCH}_code)
    target_link_options(${A_NAME} PRIVATE LINKER:--gc-sections)
  endif()
  kv_test_dirs(${A_NAME})
  # One CTest test per suite, found when CTest starts (cmake/kv_suites.cmake).
  set(_props ENVIRONMENT "KV_SOURCE_DIR=${CMAKE_SOURCE_DIR}" ${A_TEST_PROPERTIES})
  set(_labels "")
  if(A_NAME IN_LIST KV_SLOW_TESTS)
    list(APPEND _props COST 1000)
    set(_labels slow)
    add_dependencies(kv_slow_tests ${A_NAME})
  endif()
  set(_realtime_all OFF)
  if(A_NAME IN_LIST KV_REALTIME_TESTS)
    set(_realtime_all ON)
  endif()
  # A suite's limit, and its listing's, grow with the sanitized build's slowdown.
  math(EXPR _timeout "300 * ${KV_SANITIZE_SLOWDOWN}")
  math(EXPR _discovery_timeout "60 * ${KV_SANITIZE_SLOWDOWN}")
  set(_include "${CMAKE_CURRENT_BINARY_DIR}/${A_NAME}_suites.cmake")
  file(GENERATE OUTPUT "${_include}" CONTENT
"set(KV_EXE [==[$<TARGET_FILE:${A_NAME}>]==])
set(KV_WORKDIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(KV_TIMEOUT ${_timeout})
set(KV_DISCOVERY_TIMEOUT ${_discovery_timeout})
set(KV_PROPERTIES [==[${_props}]==])
set(KV_LABELS [==[${_labels}]==])
set(KV_REALTIME_ALL ${_realtime_all})
set(KV_REALTIME_SUITES [==[${KV_REALTIME_SUITES}]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/kv_suites.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_include}")
endfunction()

# kv_module_beside_tests(<module>): a module (built into bin/ beside kvisla, which opens its modules
# from its own folder) copied into the current build folder too, where this folder's test programs
# and benchmarks open it from theirs; the target <module>_beside_tests makes the copy. A copy, not a
# link: a module is its folder's own file, and a link that leads out of the folder is refused.
function(kv_module_beside_tests module)
  set(copy ${CMAKE_CURRENT_BINARY_DIR}/lib${module}.so)
  add_custom_command(OUTPUT ${copy}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${copy}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${module}> ${copy}
    DEPENDS ${module}
    VERBATIM)
  add_custom_target(${module}_beside_tests DEPENDS ${copy})
endfunction()

# The benchmarks' precompiled header: the outside headers that each of them parsed on its own, at
# the build type's optimisation (a benchmark measures optimised code), about a third of each
# benchmark's compile. No user's build holds a benchmark, so the header's folder in its files costs
# no compiler-cache hit there. It holds the macros of fmt only; every benchmark links fmt.
if(KVISLA_BENCHMARKS)
  add_library(kv_bench_pch OBJECT ${CMAKE_BINARY_DIR}/kv_pch.cpp)
  set_target_properties(kv_bench_pch PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(kv_bench_pch PRIVATE -fPIE)
  target_link_libraries(kv_bench_pch PRIVATE tl::expected fmt::fmt benchmark::benchmark)
  target_precompile_headers(kv_bench_pch PRIVATE ${KV_PCH_LIB} <benchmark/benchmark.h>)
  target_compile_definitions(kv_bench_pch PRIVATE _REENTRANT)
endif()

# kv_benchmark(NAME <target> SOURCES ... LINK ...): built only with KVISLA_BENCHMARKS=ON, run by hand.
function(kv_benchmark)
  cmake_parse_arguments(A "" "NAME" "SOURCES;LINK" ${ARGN})
  if(NOT KVISLA_BENCHMARKS)
    return()
  endif()
  add_executable(${A_NAME} ${A_SOURCES})
  target_link_libraries(${A_NAME} PRIVATE ${A_LINK} benchmark::benchmark fmt::fmt)
  kv_use_pch(${A_NAME} kv_bench_pch)
endfunction()
