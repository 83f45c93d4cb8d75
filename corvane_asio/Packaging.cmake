# The transport library's Debian packages, beside the core's
# (cmake/Packaging.cmake, which includes this before CPack):
#
#   libcorvane-asioN     the shared library corvane_asio
#   libcorvane-asio-dev  its headers, the .so link, its part of the CMake
#                        package (find_package(corvane COMPONENTS asio)) and
#                        its pkg-config file (pkg-config corvane_asio)
#   corvane-bot          the example bot, when the examples are built

list(APPEND CPACK_COMPONENTS_ALL asio asio_dev)
# dpkg-shlibdeps finds the transport library in the build too.
list(APPEND CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/corvane_asio)
set(corvane_asio_runtime_package libcorvane-asio${PROJECT_VERSION_MAJOR})

set(CPACK_DEBIAN_ASIO_PACKAGE_NAME ${corvane_asio_runtime_package})
set(CPACK_DEBIAN_ASIO_PACKAGE_SECTION libs)
# The ldconfig trigger of a shared library package, as the core's has.
set(CPACK_DEBIAN_ASIO_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/triggers)
set(CPACK_DEBIAN_ASIO_PACKAGE_DEPENDS "${corvane_exact_runtime}")
set(CPACK_COMPONENT_ASIO_DESCRIPTION "Jabber client library: Boost.Asio transport
corvane_asio puts a corvane connection on a network by itself, on the
application's Boost.Asio io_context and without threads: DNS SRV look-ups
(c-ares), connection attempts to every address, direct TLS or STARTTLS,
keepalive, and reconnecting with exponential backoff.

This package holds the shared library.")

set(CPACK_DEBIAN_ASIO_DEV_PACKAGE_NAME libcorvane-asio-dev)
set(CPACK_DEBIAN_ASIO_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_ASIO_DEV_PACKAGE_DEPENDS
  "${corvane_asio_runtime_package} (= ${PROJECT_VERSION}-1), libcorvane-dev (= ${PROJECT_VERSION}-1), libboost-dev, libc-ares-dev")
set(CPACK_COMPONENT_ASIO_DEV_DESCRIPTION "Jabber client library: Boost.Asio transport (development files)
corvane_asio puts a corvane connection on a network by itself, on the
application's Boost.Asio io_context and without threads.

This package holds the headers, the asio component of the CMake package
(find_package(corvane COMPONENTS asio)) and the pkg-config file
(pkg-config corvane_asio).")

# corvane-client, in corvane-utils, runs on the transport library too.
if(TARGET corvane-client)
  string(APPEND CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS ", ${corvane_asio_runtime_package} (= ${PROJECT_VERSION}-1)")
endif()

if(TARGET corvane-bot)
  list(APPEND CPACK_COMPONENTS_ALL bot)
  set(CPACK_DEBIAN_BOT_PACKAGE_NAME corvane-bot)
  set(CPACK_DEBIAN_BOT_PACKAGE_SECTION net)
  set(CPACK_DEBIAN_BOT_PACKAGE_DEPENDS "${corvane_exact_runtime}, ${corvane_asio_runtime_package} (= ${PROJECT_VERSION}-1)")
  set(CPACK_COMPONENT_BOT_DESCRIPTION "Jabber bot that answers every chat message
corvane-bot logs in to a Jabber account, finding the server through DNS SRV
records, answers every chat message with its own text after echo:, stays
online by itself and reconnects when the connection is lost. It is an
example of corvane_asio, the Boost.Asio transport of the corvane library.")
endif()
