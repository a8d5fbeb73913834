# Installation and the Debian package, included by the top CMakeLists.txt.
#
# Every program of FOLIXA_PROGRAMS (the list at the top of CMakeLists.txt) is installed into
# bin/ with its manual pages, man/NAME.1 and the Spanish man/es/NAME.1, compressed; README.md,
# LICENSE, the Debian copyright file, the changelog, the example site and the user's manual
# (docs/, as built) go to share/doc/folixa/. The package's Depends are computed from the
# installed binaries by dpkg-shlibdeps, never written here.
include(GNUInstallDirs)

set(CPACK_PACKAGE_NAME folixa)
set(CPACK_PACKAGE_VENDOR "Folixa developers")
# The maintainer: the package's Maintainer field, the changelog's trailer and the copyright
# file's Upstream-Contact are all taken from here.
set(CPACK_PACKAGE_CONTACT "Folixa developers <folixa@folixa.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION_FILE ${CMAKE_CURRENT_LIST_DIR}/description.txt)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# Fails the Debian package when dpkg-shlibdeps is missing (CPack would drop Depends).
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack_checks.cmake)
set(dir_permissions OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
    WORLD_EXECUTE)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${dir_permissions})
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${dir_permissions})

# Hardening of the installed programs, as Debian builds its own (lintian checks it):
# position-independent executables, relocations read-only and bound at start-up, fortified
# libc calls in optimized builds. Not in the sanitizer and fuzz builds, whose
# instrumentation takes its place.
if(NOT FOLIXA_SANITIZE AND NOT FOLIXA_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  include(CheckPIESupported)
  check_pie_supported()
  set(optimized "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
  set(fortify "$<${optimized}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  foreach(target IN LISTS FOLIXA_PROGRAMS ITEMS folixa_core folixa_lsp)
    target_compile_options(${target} PRIVATE "${fortify}")
  endforeach()
  # The library linked into the programs: position-independent code fit for an executable.
  target_compile_options(folixa_core PRIVATE -fPIE)
  target_compile_options(folixa_lsp PRIVATE -fPIE)
  foreach(program IN LISTS FOLIXA_PROGRAMS)
    set_target_properties(${program} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_link_options(${program} PRIVATE LINKER:-z,relro LINKER:-z,now)
  endforeach()
endif()

# Files made for installation: the changelog (a Debian changelog; for a native package its
# name is changelog.gz), the manual pages compressed with gzip -9n (no name, no time
# stamp: the same bytes on every build), and the copyright file in Debian's machine-readable
# format, carrying the licence text of LICENSE.
find_program(GZIP gzip REQUIRED)
set(staged ${PROJECT_BINARY_DIR}/packaging)
set(compressed)
function(folixa_gzip source name)
  set(copy ${staged}/gz/${name})
  add_custom_command(OUTPUT ${copy}.gz
                     COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
                     COMMAND ${GZIP} -9nf ${copy}
                     DEPENDS ${source}
                     COMMENT "Compressing ${name}"
                     VERBATIM)
  set(compressed ${compressed} ${copy}.gz PARENT_SCOPE)
endfunction()

configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${staged}/changelog @ONLY)
folixa_gzip(${staged}/changelog changelog)
set(man_pages)
set(spanish_man_pages)
foreach(program IN LISTS FOLIXA_PROGRAMS)
  set(page ${PROJECT_SOURCE_DIR}/man/${program}.1)
  if(NOT EXISTS ${page})
    message(FATAL_ERROR "${program} is installed but has no manual page: man/${program}.1")
  endif()
  folixa_gzip(${page} ${program}.1)
  list(APPEND man_pages ${staged}/gz/${program}.1.gz)
  # The Spanish page, where there is one (a test requires it of every program).
  set(page ${PROJECT_SOURCE_DIR}/man/es/${program}.1)
  if(EXISTS ${page})
    folixa_gzip(${page} es/${program}.1)
    list(APPEND spanish_man_pages ${staged}/gz/es/${program}.1.gz)
  endif()
endforeach()
# Made with the programs, so that whichever build made them (the example workflow builds only
# what the example needs) can be installed.
add_custom_target(folixa_install_files ALL DEPENDS ${compressed})
foreach(program IN LISTS FOLIXA_PROGRAMS)
  add_dependencies(${program} folixa_install_files)
endforeach()

file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
if(NOT license MATCHES "Copyright \\(c\\) ([^\n]+)\n\n(.*[^\n])\n*$")
  message(FATAL_ERROR "LICENSE: expected a line \"Copyright (c) ...\", an empty line and the "
                      "licence text")
endif()
set(FOLIXA_COPYRIGHT "${CMAKE_MATCH_1}")
# Each line of the licence indented by one blank, an empty line written as " .".
string(REPLACE "\n\n" "\n.\n" license_text "${CMAKE_MATCH_2}")
string(REPLACE "\n" "\n " license_text "${license_text}")
set(FOLIXA_LICENSE_TEXT " ${license_text}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright.in ${staged}/copyright @ONLY)

# The rules.
install(TARGETS ${FOLIXA_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(CMAKE_STRIP)
  # Stripping (--strip, and the package) also drops the compiler's notes, as dh_strip does.
  foreach(program IN LISTS FOLIXA_PROGRAMS)
    install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\"
    COMMAND_ERROR_IS_FATAL ANY)
endif()")
  endforeach()
endif()
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${spanish_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/es/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE ${staged}/copyright
              ${staged}/gz/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The user's manual as built (examples/CMakeLists.txt), its pages and stylesheet.
if(FOLIXA_MANUAL_BUILT)
  install(DIRECTORY ${FOLIXA_MANUAL}/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/manual
          DIRECTORY_PERMISSIONS ${dir_permissions}
          FILES_MATCHING PATTERN "*.html" PATTERN "*.css")
endif()
# The example site as it is in the sources, without the output of a make or ninja run in
# place.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/sitio
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        DIRECTORY_PERMISSIONS ${dir_permissions}
        PATTERN salida EXCLUDE
        PATTERN build.ninja EXCLUDE
        PATTERN .ninja_* EXCLUDE)

include(CPack)
