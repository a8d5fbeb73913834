# The Windows build, cross-compiled with MinGW-w64 (cmake/mingw-w64-x86_64.cmake, the
# presets `windows` and `windows-test`). Every program is linked statically, so that no DLL
# beside it is needed, with the hardening that the PE linker knows; its manifest makes UTF-8
# the code page of its narrow strings (arguments, the C runtime's file names) and allows long
# paths. The libraries are built here for the target from Debian's sources, never taken from
# the host's include folder: GoogleTest from /usr/src/googletest (googletest), nlohmann-json's
# headers (nlohmann-json3-dev) copied into a folder of their own, and cpp-httplib from its
# source package, whose header holds the whole library (the host's header is only the half
# of a shared library).
enable_language(RC)
# Optimized as the Linux build is (-O2; GCC 12's -O3 warns falsely inside std::string), without
# the debug information that makes MinGW's builds slow.
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG")
add_compile_definitions(_WIN32_WINNT=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX)
# What a program does not call is left out of it: the static runtime is large.
add_compile_options(-ffunction-sections -fdata-sections)
add_link_options(-static LINKER:--gc-sections LINKER:--dynamicbase LINKER:--nxcompat
                 LINKER:--high-entropy-va)

set(deps ${CMAKE_BINARY_DIR}/_deps)
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/manifest.rc.in ${deps}/manifest.rc @ONLY)
set(FOLIXA_WINDOWS_MANIFEST ${deps}/manifest.rc)

# nlohmann-json: its headers alone, found by find_package as on Linux.
set(FOLIXA_NLOHMANN_JSON_DIR /usr/include/nlohmann CACHE PATH "nlohmann-json's header folder")
file(COPY ${FOLIXA_NLOHMANN_JSON_DIR} DESTINATION ${deps}/nlohmann_json/include)
file(WRITE ${deps}/nlohmann_json/nlohmann_jsonConfig.cmake
"if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${deps}/nlohmann_json/include)
endif()
")
file(WRITE ${deps}/nlohmann_json/nlohmann_jsonConfigVersion.cmake
     "set(PACKAGE_VERSION 3)\nset(PACKAGE_VERSION_COMPATIBLE TRUE)\n")
set(nlohmann_json_DIR ${deps}/nlohmann_json CACHE PATH "" FORCE)

# cpp-httplib: the whole library in one header, compiled into folixa-serve with Winsock.
set(FOLIXA_HTTPLIB_DIR "" CACHE PATH "A folder holding cpp-httplib's whole httplib.h")
if(NOT FOLIXA_HTTPLIB_DIR)
  include(${CMAKE_CURRENT_LIST_DIR}/debian_source.cmake)
  folixa_debian_source(cpp-httplib httplib.h httplib_source)
  set(FOLIXA_HTTPLIB_DIR ${httplib_source} CACHE PATH "" FORCE)
endif()
file(COPY ${FOLIXA_HTTPLIB_DIR}/httplib.h DESTINATION ${deps}/httplib/include)
add_library(folixa_httplib INTERFACE)
target_include_directories(folixa_httplib SYSTEM INTERFACE ${deps}/httplib/include)
target_link_libraries(folixa_httplib INTERFACE ws2_32)

# GoogleTest, built for the target, found by find_package as on Linux.
if(FOLIXA_TESTS)
  set(FOLIXA_GOOGLETEST_DIR /usr/src/googletest CACHE PATH "GoogleTest's sources")
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${FOLIXA_GOOGLETEST_DIR} ${deps}/googletest-build EXCLUDE_FROM_ALL SYSTEM)
  file(WRITE ${deps}/gtest/GTestConfig.cmake
"if(NOT TARGET GTest::gtest)
  add_library(GTest::gtest ALIAS gtest)
  add_library(GTest::gtest_main ALIAS gtest_main)
endif()
")
  set(GTest_DIR ${deps}/gtest CACHE PATH "" FORCE)
endif()

# Each test program, and each Windows program a test starts, runs in Wine
# (tests/tools/wine_run.sh) in this build's own Wine prefix, under a time limit.
set(FOLIXA_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine CACHE PATH "The Wine prefix the tests run in")
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tests/tools/wine_run.sh
    ${FOLIXA_WINE_PREFIX})
