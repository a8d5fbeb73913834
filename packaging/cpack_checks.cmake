# Read by cpack for every generator (CPACK_PROJECT_CONFIG_FILE).
# The Debian package's Depends are computed by dpkg-shlibdeps from the binaries; without
# it CPack would silently build a package that depends on nothing.
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(FOLIXA_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(NOT FOLIXA_DPKG_SHLIBDEPS)
    message(FATAL_ERROR "The Debian package computes its Depends with dpkg-shlibdeps: "
                        "install dpkg-dev (apt-get install dpkg-dev)")
  endif()
endif()
