# The native harness of the Windows build's end-to-end tests (tests/windows.cmake builds it for
# the host with FOLIXA_WINE_PROGRAMS, the folder of a script for each Windows program that runs
# it in Wine): the end-to-end tests of the Linux build, their POSIX-only cases left out by the
# Windows build's filter, and their Windows counterparts.
set(programs ${FOLIXA_WINE_PROGRAMS})
# The helper that holds a file open, as a Windows program for the batch files of the build.
set(FOLIXA_WINE_HOLD_FILE_EXE "" CACHE FILEPATH "The Windows program that holds a file open")

add_executable(folixa_wine_e2e_tests
  e2e/run_test.cpp
  e2e/deps_test.cpp
  e2e/integrity_test.cpp
  e2e/check_test.cpp
  e2e/windows_test.cpp
  e2e/harness.cpp
)
target_include_directories(folixa_wine_e2e_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(folixa_wine_e2e_tests PRIVATE folixa_core folixa_warnings GTest::gtest_main)
target_compile_definitions(folixa_wine_e2e_tests PRIVATE
  FOLIXA_BIN="${programs}/folixa" FOLIXA_DEPS_BIN="${programs}/folixa-deps"
  FOLIXA_CHECK_BIN="${programs}/folixa-check" FOLIXA_HOLD_FILE="${programs}/folixa_hold_file"
  FOLIXA_FAULT_SHIM="")

add_executable(folixa_wine_lsp_tests
  lsp/protocol_test.cpp
  lsp/features_test.cpp
  lsp/lsp_client.cpp
  e2e/harness.cpp
)
target_include_directories(folixa_wine_lsp_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(folixa_wine_lsp_tests PRIVATE folixa_lsp folixa_warnings GTest::gtest_main)
target_compile_definitions(folixa_wine_lsp_tests PRIVATE
  FOLIXA_LSP_BIN="${programs}/folixa-lsp" FOLIXA_BIN="${programs}/folixa" FOLIXA_FAULT_SHIM=""
  FOLIXA_EXAMPLE_SITE="${PROJECT_SOURCE_DIR}/examples/sitio")

add_executable(folixa_wine_serve_tests e2e/serve_windows_test.cpp)
target_include_directories(folixa_wine_serve_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(folixa_wine_serve_tests PRIVATE nlohmann_json::nlohmann_json folixa_warnings
                      GTest::gtest_main)
target_compile_definitions(folixa_wine_serve_tests PRIVATE
  FOLIXA_SERVE_BIN="${programs}/folixa-serve" FOLIXA_HOLD_FILE_EXE="${FOLIXA_WINE_HOLD_FILE_EXE}")
