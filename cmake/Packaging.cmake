# Debian packages of the installed files, split the Debian way:
#
#   cpack -G DEB     (in the build folder)
#
#   libcorvaneN     the shared library (N: its SONAME version), for programs
#                    that use it
#   libcorvane-dev   headers, the unversioned .so link, the CMake package and
#                    the pkg-config file, for building against the library
#   corvane-utils    corvane-client and corvane-echo-component, when built
#
# The programs have a package of their own so that two runtime packages of
# different SONAMEs can be installed side by side.  Configure with
# -DCMAKE_INSTALL_PREFIX=/usr for Debian's multiarch library folder.

set(CORVANE_PACKAGE_CONTACT "corvane maintainers <maintainers@corvane.invalid>" CACHE STRING
  "The Maintainer of the Debian packages")

set(corvane_runtime_package libcorvane${PROJECT_VERSION_MAJOR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${CORVANE_PACKAGE_CONTACT})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev)
if(CORVANE_BUILD_EXAMPLES)
  list(APPEND CPACK_COMPONENTS_ALL programs)
endif()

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
set(corvane_exact_runtime "${corvane_runtime_package} (= ${PROJECT_VERSION}-1)")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${corvane_runtime_package})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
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

if(CORVANE_BUILD_ASIO)
  include(${PROJECT_SOURCE_DIR}/corvane_asio/Packaging.cmake)
endif()

include(CPack)
