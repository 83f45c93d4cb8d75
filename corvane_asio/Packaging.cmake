# The transport library's Debian packages, beside the core's
# (cmake/Packaging.cmake, which includes this before CPack):
#
#   libcorvane-asioN     the shared library corvane_asio
#   libcorvane-asio-dev  its headers, the .so link, its part of the CMake
#                        package (find_package(corvane COMPONENTS asio)) and
#                        its pkg-config file (pkg-config corvane_asio)

list(APPEND CPACK_COMPONENTS_ALL asio asio_dev)
set(corvane_asio_runtime_package libcorvane-asio${PROJECT_VERSION_MAJOR})

set(CPACK_DEBIAN_ASIO_PACKAGE_NAME ${corvane_asio_runtime_package})
set(CPACK_DEBIAN_ASIO_PACKAGE_SECTION libs)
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
