# Run by CTest before the tests (a test include file): lists the cases of one test executable and
# adds one CTest test per GoogleTest suite, which runs that suite's cases in one process.
#
# One process per case started the executable, with its 170 shared libraries, about 2,800 times;
# the loading alone cost about as much processor time as the cases. A suite's cases already share
# their fixture, so a suite is the unit that still runs on its own, in parallel with the others, and
# its failure names the suite with the cases' own output. A suite whose cases are all disabled is
# added as a disabled test, so CTest still lists it.
#
# Expects: KV_EXE, KV_WORKDIR, KV_TIMEOUT, KV_DISCOVERY_TIMEOUT, KV_PROPERTIES (a list of property
# name and value pairs, as set_tests_properties takes them), KV_LABELS (every suite's labels),
# KV_REALTIME_ALL and KV_REALTIME_SUITES (which suites also get the label "realtime": all of them,
# or those whose name matches).

# A run that asks for one label's suites alone (KV_CTEST_LABEL; scripts/test's slow suites, which
# start while the other executables still link) reads only the executables that carry it: listing
# one the linker is writing fails the whole run.
if(DEFINED ENV{KV_CTEST_LABEL})
  list(FIND KV_LABELS "$ENV{KV_CTEST_LABEL}" kv_label_at)
  if(kv_label_at EQUAL -1)
    return()
  endif()
endif()

if(NOT EXISTS "${KV_EXE}")
  # Not built (yet): one failing test says so instead of the suite silently vanishing.
  add_test("${KV_EXE}_NOT_BUILT" "${KV_EXE}")
  return()
endif()

execute_process(
  COMMAND "${KV_EXE}" --gtest_list_tests
  WORKING_DIRECTORY "${KV_WORKDIR}"
  TIMEOUT ${KV_DISCOVERY_TIMEOUT}
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE listing_err
  RESULT_VARIABLE listing_rc)
if(NOT listing_rc EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${KV_EXE} failed (${listing_rc}):\n${listing}${listing_err}")
endif()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")

set(suite "")
set(enabled 0)
set(suites "")
macro(kv_flush_suite)
  if(NOT suite STREQUAL "")
    list(APPEND suites "${suite}")
    set("kv_enabled_${suite}" ${enabled})
  endif()
endmacro()

foreach(line IN LISTS lines)
  # A comment (the parameter of a typed or value-parameterised case) follows "#".
  string(REGEX REPLACE " *#.*$" "" line "${line}")
  if(line STREQUAL "")
    continue()
  endif()
  if(line MATCHES "^  +(.*)$")
    if(NOT CMAKE_MATCH_1 MATCHES "^DISABLED_" AND NOT suite MATCHES "^DISABLED_")
      set(enabled 1)
    endif()
  elseif(line MATCHES "^([^ ].*)\\.$")
    kv_flush_suite()
    set(suite "${CMAKE_MATCH_1}")
    set(enabled 0)
  endif()
endforeach()
kv_flush_suite()

# Named "<executable>/<suite>": two executables may hold suites of one name, and the name says
# which executable to run for the cases.
get_filename_component(exe_name "${KV_EXE}" NAME)
foreach(suite IN LISTS suites)
  set(name "${exe_name}/${suite}")
  # The filter's "*" takes every case; gtest leaves disabled cases out on its own.
  add_test("${name}" "${KV_EXE}" "--gtest_filter=${suite}.*")
  set_tests_properties("${name}" PROPERTIES
    WORKING_DIRECTORY "${KV_WORKDIR}"
    TIMEOUT ${KV_TIMEOUT}
    ${KV_PROPERTIES})
  set(labels ${KV_LABELS})
  if(KV_REALTIME_ALL OR suite MATCHES "${KV_REALTIME_SUITES}")
    list(APPEND labels realtime)
  endif()
  if(labels)
    set_tests_properties("${name}" PROPERTIES LABELS "${labels}")
  endif()
  if(NOT kv_enabled_${suite})
    set_tests_properties("${name}" PROPERTIES DISABLED TRUE)
  endif()
endforeach()
