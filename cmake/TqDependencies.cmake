# Every third-party library comes from Debian packages (scripts/setup.sh).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(ZLIB REQUIRED)
# msgpack-cxx is header-only; it needs Boost only for optional adaptors, so
# the project uses it without Boost.
find_path(MSGPACK_INCLUDE_DIR msgpack.hpp REQUIRED)
add_library(tq::msgpack INTERFACE IMPORTED GLOBAL)
set_target_properties(tq::msgpack PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${MSGPACK_INCLUDE_DIR}
  INTERFACE_COMPILE_DEFINITIONS "MSGPACK_NO_BOOST;MSGPACK_DEFAULT_API_VERSION=3")
find_package(nlohmann_json REQUIRED)
find_package(GTest REQUIRED)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(LIBUSB REQUIRED IMPORTED_TARGET libusb-1.0)
# Optional: the emulated USB devices of the usbdev tests. Without it those
# tests report themselves skipped and everything else builds as before.
pkg_check_modules(UMOCKDEV QUIET IMPORTED_TARGET umockdev-1.0)
if(TQ_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()
