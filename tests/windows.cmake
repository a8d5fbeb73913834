# The tests of the Windows build (included by tests/CMakeLists.txt), every one under Wine in
# the run's own prefix, with a time limit:
# - the unit tests that are not about a POSIX facility, built for Windows, with the Windows
#   counterparts of the POSIX ones (*_windows_test.cpp);
# - the end-to-end tests, run by the native harness (built here for the host, tests/wine.cmake)
#   on the Windows programs, with the Windows counterparts of the POSIX-only cases.
set(wine_limit 120)

function(folixa_windows_tests target)
  add_executable(${target} ${ARGN})
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE folixa_warnings GTest::gtest_main)
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES FIXTURES_REQUIRED wine TIMEOUT ${wine_limit})
endfunction()

folixa_windows_tests(folixa_unit_tests ${unit_tests} textio/files_windows_test.cpp)
target_link_libraries(folixa_unit_tests PRIVATE folixa_core)
folixa_windows_tests(folixa_serve_tests ${serve_unit_tests})
target_link_libraries(folixa_serve_tests PRIVATE folixa_serve)
folixa_windows_tests(folixa_memory_tests memory/parameter_memory_test.cpp support/in_memory.cpp)
target_link_libraries(folixa_memory_tests PRIVATE folixa_core)
folixa_windows_tests(folixa_lsp_tests ${lsp_unit_tests})
target_link_libraries(folixa_lsp_tests PRIVATE folixa_lsp)

# The Windows programs as the native harness starts them: a script per program that runs it
# in Wine (tests/tools/wine_run.sh), in this build's prefix, under the time limit.
set(wine_programs ${CMAKE_BINARY_DIR}/wine-programs)
# A program of the tests' own that holds a file open, as an editor or another build would.
add_executable(folixa_hold_file support/hold_file_windows.cpp)
target_link_libraries(folixa_hold_file PRIVATE folixa_core folixa_warnings)
string(REPLACE ";" " " emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
foreach(program IN LISTS FOLIXA_PROGRAMS ITEMS folixa_hold_file)
  file(GENERATE OUTPUT ${wine_programs}/${program}
       CONTENT "#!/bin/sh\nexec ${emulator} $<TARGET_FILE:${program}> \"$@\"\n"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                        WORLD_EXECUTE)
endforeach()

# The native harness: the end-to-end tests built for the host, from these same sources
# (tests/wine.cmake), starting the scripts above.
include(ExternalProject)
set(harness ${CMAKE_BINARY_DIR}/wine-harness)
set(harness_targets folixa_wine_e2e_tests folixa_wine_lsp_tests folixa_wine_serve_tests)
# and the native folixa-deps and folixa-check, which build the example site that build.cmd
# must equal
ExternalProject_Add(wine_harness
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${harness}
  CMAKE_GENERATOR Ninja
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFOLIXA_WERROR=${FOLIXA_WERROR}
             -DFOLIXA_WINE_PROGRAMS=${wine_programs}
             -DFOLIXA_WINE_HOLD_FILE_EXE=$<TARGET_FILE:folixa_hold_file>
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${harness} --target ${harness_targets} folixa-deps
                folixa-check
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  DEPENDS ${FOLIXA_PROGRAMS} folixa_hold_file)
set_target_properties(wine_harness PROPERTIES EXCLUDE_FROM_ALL OFF)

# Each harness program in shards that run side by side, the POSIX-only cases left out (their
# Windows counterparts are in e2e/windows_test.cpp and e2e/serve_windows_test.cpp).
set(posix_only
  # the fault shim (LD_PRELOAD), resource limits (ulimit), signals and descriptors by number
  ReadErrors.*:Descriptors.*:Memory.*:Signals.*:SourceChanges.*:Console.*
  Run.ASourceTooLargeForMemoryIsReported:Run.AWriteFailureIsReported
  Check.OutputThatCannotBeWrittenStopsTheCheck:Check.NoMemoryIsReportedNeverAnAbort
  Check.FindingALineCostsLittleMemory:Integrity.AFailingCloseOfTheNewPageKeepsTheOldOne
  Deps.ARuleThatCannotBeWrittenIsAnError:Integrity.AFailedRunLeavesThePreviousDestinationExactlyAsItWas
  Deps.WhatStopsTheRunSaysWhyInOneLine:Deps.NoMemoryIsReportedInOneLine
  Integrity.TwoRunsOnOneDestinationLeaveOneWholePage
  # TZ and the zone files, which Windows does not read
  Run.WritesTodaysDate:Run.WithoutSourceDateEpochTheDateIsLocal
  Run.ATimeZoneThatIsNoRegularFileIsUtcAndNothingWaits:Run.TheTimeZoneIsTheOneOfWhenTheRunBegan
  # names that Windows cannot hold (control bytes, "|"), permission bits
  Check.FindingsNameTheFilesAsGiven:Deps.MakeReadsBackExactlyTheFilesNamed
  Check.WhatCannotBeReadSaysWhy:Check.ParseableFixitsFollowTheirFindingQuotedAsGccQuotes
  # FIFOs, /dev and /proc, permission bits, sticky folders, sparse files over 2 GiB
  Inclusion.*:Replacement.*:Run.SourcesOver2GiBReportTheirTrueSize
  Integrity.TheReplacedPageKeepsItsPermissionsAndLinksAreFollowed
  Integrity.ADestinationThatIsNoRegularFileIsWrittenDirectly
  Run.ASourceFromAPipeReportsTheBytesConsumed
  # a thousand runs of a table, seconds under Wine, and no Windows code in them
  TextRules.*:Deps.EveryNameIsReadBackByMakeOrRefused:Linear.*
)
list(JOIN posix_only ":" posix_only)
set(shards 6)
foreach(target IN LISTS harness_targets)
  math(EXPR last "${shards} - 1")
  foreach(shard RANGE ${last})
    add_test(NAME ${target}_${shard} COMMAND ${harness}/tests/${target})
    set_tests_properties(${target}_${shard} PROPERTIES
      FIXTURES_REQUIRED wine TIMEOUT 170
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${shard};GTEST_FILTER=-${posix_only}")
  endforeach()
endforeach()

# The release archive: what it holds, programs that run from it alone, build.cmd.
add_test(NAME windows_release_archive
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tools/check_windows_zip.sh ${CMAKE_BINARY_DIR}
                 ${PROJECT_SOURCE_DIR} ${FOLIXA_WINE_PREFIX} ${harness})
# Started first: the longest of the tests.
set_tests_properties(windows_release_archive PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 170 COST 100)

# The run's Wine prefix, made before the first test (its making takes seconds), and ended
# with the run: its server stopped, its folder removed, so that the next run starts from a
# new one.
add_test(NAME wine_prefix_made COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} cmd /c exit)
set_tests_properties(wine_prefix_made PROPERTIES FIXTURES_SETUP wine TIMEOUT 120)
add_test(NAME wine_prefix_removed
         COMMAND sh -c "WINEPREFIX=${FOLIXA_WINE_PREFIX} wineserver -k; rm -rf ${FOLIXA_WINE_PREFIX} ${FOLIXA_WINE_PREFIX}.lock")
set_tests_properties(wine_prefix_removed PROPERTIES FIXTURES_CLEANUP wine)
