# cmake -D SOURCE=docs -D BUILD=build/docs -D PROGRAMS=build -D MAKE=make -P manual.cmake
#
# Builds the user's manual, a site built with folixa's own programs: a fresh copy of its
# sources in BUILD (the sources stay clean, and output a `make serve` left there is not
# taken), checked with its Makefile's `make check`, which must print nothing, then built with
# `make -j` into BUILD/salida/.
file(REMOVE_RECURSE ${BUILD})
file(COPY ${SOURCE}/ DESTINATION ${BUILD} PATTERN salida EXCLUDE)
set(ENV{PATH} "${PROGRAMS}:$ENV{PATH}")
execute_process(COMMAND ${MAKE} --no-print-directory check WORKING_DIRECTORY ${BUILD}
                OUTPUT_VARIABLE said ERROR_VARIABLE said RESULT_VARIABLE failed)
if(failed OR NOT said STREQUAL "")
  message(FATAL_ERROR "The manual does not check clean (docs/):\n${said}")
endif()
execute_process(COMMAND ${MAKE} --no-print-directory -j8 WORKING_DIRECTORY ${BUILD}
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "The manual does not build (docs/)")
endif()
