# Builds the Debian packages of the build in BUILD_DIR (cpack -G DEB),
# checks their names and what each holds, unpacks them into WORK_DIR with
# dpkg-deb -x (nothing is installed on the system) and checks the unpacked
# tree as an install (see consume.cmake).  scripts/test runs it on a build
# configured with -DCMAKE_INSTALL_PREFIX=/usr.
file(REMOVE_RECURSE ${WORK_DIR})
include(${CMAKE_CURRENT_LIST_DIR}/consume.cmake)

file(GLOB old ${BUILD_DIR}/*.deb ${BUILD_DIR}/*.ddeb)
if(old)
  file(REMOVE ${old})
endif()
execute_process(COMMAND cpack -G DEB WORKING_DIRECTORY ${BUILD_DIR} RESULT_VARIABLE rc OUTPUT_VARIABLE out
  ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cpack -G DEB failed:\n${out}")
endif()

# The runtime package is named after the library's SONAME version.
file(GLOB runtime ${BUILD_DIR}/libcorvane[0-9]*_*.deb)
list(FILTER runtime EXCLUDE REGEX "-dbgsym_")
list(LENGTH runtime count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one runtime package libcorvaneN, found: ${runtime}")
endif()
get_filename_component(runtime_name ${runtime} NAME)
string(REGEX REPLACE "^libcorvane([0-9]+)_.*" "\\1" soversion ${runtime_name})

# What each package holds, as paths below the unpacked tree; every file of a
# package must match one of its patterns, and each pattern some file.
set(holds_libcorvane${soversion} "usr/lib/(.+/)?libcorvane\\.so\\.${soversion}(\\..*)?")
set(holds_libcorvane-dev
  "usr/include/(corvane|orlix|orlix/xpath|vastel)/[A-Za-z]+\\.h"
  "usr/lib/(.+/)?libcorvane\\.so"
  "usr/lib/(.+/)?cmake/corvane/corvane[A-Za-z-]*\\.cmake"
  "usr/lib/(.+/)?pkgconfig/corvane\\.pc")
set(holds_corvane-utils "usr/bin/corvane-client" "usr/bin/corvane-echo-component")

set(packages libcorvane${soversion} libcorvane-dev)
if(EXISTS ${BUILD_DIR}/examples/corvane-client)
  list(APPEND packages corvane-utils)
endif()
set(prefix ${WORK_DIR}/unpacked)
foreach(package ${packages})
  file(GLOB deb ${BUILD_DIR}/${package}_*.deb)
  if(NOT deb)
    message(FATAL_ERROR "cpack made no package ${package}")
  endif()
  set(alone ${WORK_DIR}/${package})
  file(MAKE_DIRECTORY ${alone} ${prefix})
  run(dpkg-deb -x ${deb} ${alone})
  run(dpkg-deb -x ${deb} ${prefix})
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${alone} ${alone}/*)
  foreach(pattern ${holds_${package}})
    set(matched_${pattern} FALSE)
  endforeach()
  foreach(file ${files})
    set(known FALSE)
    foreach(pattern ${holds_${package}})
      if(file MATCHES "^${pattern}$")
        set(known TRUE)
        set(matched_${pattern} TRUE)
      endif()
    endforeach()
    if(NOT known)
      message(FATAL_ERROR "${package} holds ${file}, which is not its to hold")
    endif()
  endforeach()
  foreach(pattern ${holds_${package}})
    if(NOT matched_${pattern})
      message(FATAL_ERROR "${package} holds nothing like ${pattern}")
    endif()
  endforeach()
endforeach()

check_installed(${prefix}/usr ${WORK_DIR})
message(STATUS "packages checked: ${packages}")
