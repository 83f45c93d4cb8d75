# Debian packages of the installed files, split the Debian way:
#
#   cmake -S . -B build/package -DCMAKE_INSTALL_PREFIX=/usr -DCORVANE_BUILD_DOCS=ON \
#     "-DCORVANE_PACKAGE_MAINTAINER=Your Name <you@example.org>"
#   cmake --build build/package && (cd build/package && cpack -G DEB)
#
#   libcorvaneN     the shared library (N: its SONAME version), for programs
#                    that use it
#   libcorvane-dev   headers, the unversioned .so link, the CMake package and
#                    the pkg-config file, for building against the library
#   corvane-utils    corvane-client and corvane-echo-component with their
#                    manual pages, when built
#   corvane-doc      the guide and the HTML reference, with CORVANE_BUILD_DOCS
#
# The programs have a package of their own so that two runtime packages of
# different SONAMEs can be installed side by side.  Configure with
# -DCMAKE_INSTALL_PREFIX=/usr for Debian's multiarch library folder (and
# programs without a RUNPATH).  Each package carries the licence as a
# machine-readable copyright file and a Debian changelog (cmake/debian/).

set(CORVANE_PACKAGE_MAINTAINER "" CACHE STRING
  "The Maintainer of the Debian packages, as \"Name <address>\": whoever builds and distributes them")

set(corvane_runtime_package libcorvane${PROJECT_VERSION_MAJOR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${CORVANE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev)
if(CORVANE_BUILD_EXAMPLES)
  list(APPEND CPACK_COMPONENTS_ALL programs)
endif()
if(CORVANE_BUILD_DOCS)
  list(APPEND CPACK_COMPONENTS_ALL doc)
endif()
# cpack stops with the reason when no maintainer was named.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/debian/CheckMaintainer.cmake)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Stripped, with the debug information of a RelWithDebInfo or Debug build in
# a -dbgsym package beside each (CPACK_STRIP_FILES would strip it first).
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
# Dependencies on shared libraries come from dpkg-shlibdeps.  The programs'
# own library is found in the build folder and left to the Depends below,
# and the runtime package tells other packages which version they need.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(corvane_exact_runtime "${corvane_runtime_package} (= ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${corvane_runtime_package})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# The ldconfig trigger that Debian's policy asks of a package with a shared
# library in the linker's folders.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/triggers)
# Each description's first line is the package's summary.
set(corvane_about "corvane is a C++17 library for Jabber clients and server components: the
XML stream protocol later standardised as XMPP, with the legacy jabber:iq
namespaces. It does no network I/O: the application pushes the bytes it
receives into a session and writes out every text the session emits.")
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "Jabber client and component library
${corvane_about}

This package holds the shared library.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libcorvane-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
# What the headers, the CMake package and the pkg-config file ask for.
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
  "${corvane_exact_runtime}, libsigc++-3.0-dev, libboost-dev, libexpat1-dev, libssl-dev, pkgconf | pkg-config")
set(CPACK_COMPONENT_DEV_DESCRIPTION "Jabber client and component library (development files)
${corvane_about}

This package holds the headers, the CMake package (find_package(corvane))
and the pkg-config file (pkg-config corvane).")

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME corvane-utils)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS "${corvane_exact_runtime}")
set(CPACK_COMPONENT_PROGRAMS_DESCRIPTION "Jabber command-line client and echo component
corvane-client logs in to a Jabber server, shows what happens on the
account and runs commands from standard input or a script;
corvane-echo-component connects to a server's component port and answers
every message with its text reversed. Both are built on corvane.")

set(CPACK_DEBIAN_DOC_PACKAGE_NAME corvane-doc)
set(CPACK_DEBIAN_DOC_PACKAGE_SECTION doc)
set(CPACK_DEBIAN_DOC_PACKAGE_ARCHITECTURE all)
set(CPACK_COMPONENT_DOC_DESCRIPTION "Jabber client and component library (documentation)
${corvane_about}

This package holds the guide, from a first client to every part of the
library, and the HTML reference of the API, in /usr/share/doc/corvane.")

if(CORVANE_BUILD_ASIO)
  include(${PROJECT_SOURCE_DIR}/corvane_asio/Packaging.cmake)
endif()

# Every package carries /usr/share/doc/PACKAGE/copyright and
# changelog.Debian.gz; they are installed only into the packages
# (EXCLUDE_FROM_ALL keeps them out of a plain install); the -dbgsym packages,
# which CPack makes by itself, get a link to those of their package once they
# are built.
set(corvane_debian_dir ${PROJECT_BINARY_DIR}/debian)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE corvane_license)
if(NOT corvane_license MATCHES "\nCopyright \\(c\\) ([^\n]+)\n")
  message(FATAL_ERROR "LICENSE has no line \"Copyright (c) YEAR HOLDERS\"")
endif()
set(corvane_copyright "${CMAKE_MATCH_1}")
# The licence's terms, indented by one space, with " ." for an empty line.
string(REGEX REPLACE "^.*\n(Permission is hereby granted)" "\\1" corvane_license_text "${corvane_license}")
string(STRIP "${corvane_license_text}" corvane_license_text)
string(REGEX REPLACE "\n\n" "\n.\n" corvane_license_text "${corvane_license_text}")
string(REPLACE "\n" "\n " corvane_license_text " ${corvane_license_text}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/copyright.in ${corvane_debian_dir}/copyright @ONLY)
# The changelog's newest entry must name the version being packaged.
file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in corvane_changelog_top LIMIT_COUNT 1)
if(NOT corvane_changelog_top MATCHES "^corvane \\(${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}\\) ")
  message(FATAL_ERROR "cmake/debian/changelog.in starts with \"${corvane_changelog_top}\": "
    "give it an entry for ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE} first")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${corvane_debian_dir}/changelog @ONLY)
find_program(CORVANE_GZIP gzip REQUIRED)
set(corvane_changelog_gz ${corvane_debian_dir}/changelog.Debian.gz)
execute_process(COMMAND ${CORVANE_GZIP} -9n INPUT_FILE ${corvane_debian_dir}/changelog
  OUTPUT_FILE ${corvane_changelog_gz} RESULT_VARIABLE corvane_gzip_result)
if(NOT corvane_gzip_result EQUAL 0)
  message(FATAL_ERROR "gzip could not compress the Debian changelog")
endif()
foreach(component ${CPACK_COMPONENTS_ALL})
  string(TOUPPER ${component} upper)
  install(FILES ${corvane_debian_dir}/copyright ${corvane_changelog_gz}
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME}
    COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian/FinishDbgsym.cmake)

include(CPack)
