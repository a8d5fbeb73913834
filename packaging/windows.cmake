# The Windows release archive (included by packaging/install.cmake): `cpack -G ZIP` gives
# folixa-VERSION-win64.zip, one folder holding the five programs (linked statically: no DLL
# beside them), the README, the licence, the manual pages as HTML in man/ and man/es/
# (Windows has no man; mandoc makes them), and the example site with build.cmd, which builds
# it without make.
find_program(FOLIXA_MANDOC mandoc REQUIRED)
set(html ${PROJECT_BINARY_DIR}/packaging/html)
set(html_pages)
foreach(program IN LISTS FOLIXA_PROGRAMS)
  foreach(language IN ITEMS "" "es/")
    set(page ${PROJECT_SOURCE_DIR}/man/${language}${program}.1)
    if(EXISTS ${page})
      set(out ${html}/${language}${program}.html)
      add_custom_command(OUTPUT ${out}
                         COMMAND ${CMAKE_COMMAND} -E make_directory ${html}/${language}
                         COMMAND ${FOLIXA_MANDOC} -Thtml -Oman=%N.html ${page} > ${out}
                         DEPENDS ${page}
                         COMMENT "Writing ${language}${program}.html"
                         VERBATIM)
      list(APPEND html_pages ${out})
    endif()
  endforeach()
endforeach()
add_custom_target(folixa_html_pages ALL DEPENDS ${html_pages})

install(TARGETS ${FOLIXA_PROGRAMS} RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)
foreach(page IN LISTS html_pages)
  file(RELATIVE_PATH name ${html} ${page})
  get_filename_component(folder ${name} DIRECTORY)
  install(FILES ${page} DESTINATION man/${folder})
endforeach()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/sitio DESTINATION .
        PATTERN salida EXCLUDE
        PATTERN build.ninja EXCLUDE
        PATTERN .ninja_* EXCLUDE)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/windows/build.cmd DESTINATION sitio)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGING_INSTALL_PREFIX "")
set(CPACK_STRIP_FILES ON)
include(CPack)
