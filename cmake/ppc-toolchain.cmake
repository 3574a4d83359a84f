# Cross build for 32-bit big-endian PowerPC Linux (the engine's target CPU and
# byte order), run under user-mode emulation. zlib, minizip and Google
# Benchmark come from the prefix scripts/ppc-deps fills; pass it as
# PPC_DEPS_PREFIX in the environment or the cache when configuring.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR powerpc)
set(CMAKE_C_COMPILER powerpc-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER powerpc-linux-gnu-g++)

# 64-bit file offsets and inode numbers: the emulator passes the host's
# 64-bit directory offsets and inodes through, and the 32-bit stat/readdir
# calls would fail on them with EOVERFLOW (a directory listing comes back
# empty).
set(CMAKE_C_FLAGS_INIT "-D_FILE_OFFSET_BITS=64")
set(CMAKE_CXX_FLAGS_INIT "-D_FILE_OFFSET_BITS=64")

set(KVJW_PPC_SYSROOT /usr/powerpc-linux-gnu)
if(NOT PPC_DEPS_PREFIX AND DEFINED ENV{PPC_DEPS_PREFIX})
  set(PPC_DEPS_PREFIX "$ENV{PPC_DEPS_PREFIX}" CACHE PATH "Cross-built zlib, minizip and Google Benchmark")
endif()
# The toolchain file is read again by try_compile projects, which see only
# the variables listed here.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PPC_DEPS_PREFIX)

set(CMAKE_FIND_ROOT_PATH ${KVJW_PPC_SYSROOT} ${PPC_DEPS_PREFIX})
# pkg-config sees only the cross-built prefix, never the host's .pc files
# (their include and library paths are for the host).
set(ENV{PKG_CONFIG_LIBDIR} "${PPC_DEPS_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-ppc;-L;${KVJW_PPC_SYSROOT})
