# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (the -posix
# thread variant, so std::thread and std::mutex exist). Everything is linked
# statically: the test executables run under wine, and a user's copy runs on
# a bare Windows 7 to 11, without the compiler's runtime DLLs beside it.
#
#   cmake -S . -B build/windows -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DTESSARO_GUI=OFF
#   with the viewer: -DTESSARO_WIN_DEPS=<prefix of scripts/windows-deps.sh>
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TESSARO_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TESSARO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TESSARO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TESSARO_MINGW_TRIPLE}-windres)

# Libraries and headers come from the mingw sysroot only: the host's
# /usr/include and /usr/lib hold Linux builds that must never leak in.
set(CMAKE_FIND_ROOT_PATH /usr/${TESSARO_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The viewer's libraries, cross-built by scripts/windows-deps.sh into one
# prefix: searched before the sysroot, and pkg-config reads only its files.
set(TESSARO_WIN_DEPS "" CACHE PATH "Prefix of the Windows builds of the viewer's libraries")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TESSARO_WIN_DEPS)
if(TESSARO_WIN_DEPS)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${TESSARO_WIN_DEPS})
  set(ENV{PKG_CONFIG_LIBDIR} ${TESSARO_WIN_DEPS}/lib/pkgconfig)
else()
  set(ENV{PKG_CONFIG_LIBDIR} /nonexistent)
endif()
set(ENV{PKG_CONFIG_PATH} "")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

# Lets CMake run the built executables (tests, try_run) through wine.
find_program(TESSARO_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(TESSARO_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TESSARO_WINE})
endif()
