# folixa_debian_source(PACKAGE FILE VAR): the folder of Debian's source package PACKAGE, as
# `apt-get source` unpacks it (Debian's patches applied) into the build folder, holding FILE;
# in VAR. Downloaded once, at the first configure, with an apt state of its own in the build
# folder (the system's sources, as deb-src), so that nothing of the machine's apt changes.
# Needs dpkg-dev (dpkg-source) and the network to Debian's archive.
function(folixa_debian_source package file var)
  set(root ${CMAKE_BINARY_DIR}/_deps/${package})
  file(GLOB found LIST_DIRECTORIES true "${root}/${package}-*/${file}")
  if(NOT found)
    find_program(FOLIXA_APT_GET apt-get REQUIRED)
    find_program(FOLIXA_DPKG_SOURCE dpkg-source REQUIRED)
    message(STATUS "Fetching Debian's source of ${package}")
    set(apt ${root}/apt)
    file(REMOVE_RECURSE ${root})
    file(MAKE_DIRECTORY ${apt}/lists/partial ${apt}/cache/archives/partial ${apt}/sources)
    # The machine's Debian sources, as source entries.
    file(GLOB sources /etc/apt/sources.list.d/*.sources)
    foreach(source IN LISTS sources)
      file(READ ${source} text)
      if(text MATCHES "debian")
        string(REGEX REPLACE "Types:[^\n]*" "Types: deb-src" text "${text}")
        get_filename_component(name ${source} NAME)
        file(WRITE ${apt}/sources/${name} "${text}")
      endif()
    endforeach()
    set(lines)
    if(EXISTS /etc/apt/sources.list)
      file(STRINGS /etc/apt/sources.list lines REGEX "^deb .*debian")
      list(TRANSFORM lines REPLACE "^deb " "deb-src ")
    endif()
    list(JOIN lines "\n" lines)
    file(WRITE ${apt}/system.list "${lines}\n")
    set(options -o Dir::Etc::SourceList=${apt}/system.list
                -o Dir::Etc::SourceParts=${apt}/sources -o Dir::State::Lists=${apt}/lists
                -o Dir::Cache=${apt}/cache -o APT::Sandbox::User=root)
    execute_process(COMMAND ${FOLIXA_APT_GET} -qq ${options} update
                    RESULT_VARIABLE failed OUTPUT_QUIET)
    if(NOT failed)
      execute_process(COMMAND ${FOLIXA_APT_GET} -qq ${options} source ${package}
                      WORKING_DIRECTORY ${root} RESULT_VARIABLE failed OUTPUT_QUIET)
    endif()
    file(GLOB found LIST_DIRECTORIES true "${root}/${package}-*/${file}")
    if(failed OR NOT found)
      message(FATAL_ERROR "Could not fetch Debian's source of ${package} (apt-get source, "
                          "which needs dpkg-dev): give its folder with -D${var}=DIR")
    endif()
  endif()
  list(GET found 0 found)
  get_filename_component(folder ${found} DIRECTORY)
  set(${var} ${folder} PARENT_SCOPE)
endfunction()
