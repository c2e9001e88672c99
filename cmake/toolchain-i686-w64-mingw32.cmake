# Cross-compiles for 32-bit Windows with Debian's mingw-w64 compilers of the posix thread model
# (std::thread and std::mutex), finds the libraries in the mingw sysroot (zlib) and in the prefixes
# scripts/cross-libs built (OpenSSL, libcurl, googletest), and runs the built programs (tests,
# try-runs) under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(KESTROM_CROSS_HOST i686-w64-mingw32)
set(CMAKE_C_COMPILER /usr/bin/${KESTROM_CROSS_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER /usr/bin/${KESTROM_CROSS_HOST}-g++-posix)
set(CMAKE_RC_COMPILER /usr/bin/${KESTROM_CROSS_HOST}-windres)
set(CMAKE_AR /usr/bin/${KESTROM_CROSS_HOST}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB /usr/bin/${KESTROM_CROSS_HOST}-ranlib CACHE FILEPATH "")

# The cache scripts/cross-libs fills; its prefixes.cmake names the prefixes of the versions in use.
if(DEFINED ENV{KESTROM_CROSS_CACHE})
  set(KESTROM_CROSS_CACHE $ENV{KESTROM_CROSS_CACHE})
else()
  set(KESTROM_CROSS_CACHE $ENV{HOME}/.cache/kestrom-cross)
endif()
set(KESTROM_CROSS_PREFIXES "")
include(${KESTROM_CROSS_CACHE}/prefixes.cmake OPTIONAL)

set(CMAKE_FIND_ROOT_PATH /usr/${KESTROM_CROSS_HOST} ${KESTROM_CROSS_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static libraries, so the executables need no runtime DLLs beside them (the cross-built OpenSSL is
# static only; zlib comes both ways).
set(OPENSSL_USE_STATIC_LIBS TRUE)
set(ZLIB_USE_STATIC_LIBS TRUE)

find_program(KESTROM_WINE wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${KESTROM_WINE})
