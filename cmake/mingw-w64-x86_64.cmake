# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 GCC (the POSIX thread model, for
# std::thread), and running what was built under Wine.
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DKAVREL_WINDOWS_PREFIX=<deps> ...
# KAVREL_WINDOWS_PREFIX is where the Windows builds of the dependencies are installed
# (GoogleTest, RtMidi, CLI11's headers); scripts/windows makes it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_kavrel_triple x86_64-w64-mingw32)

find_program(CMAKE_C_COMPILER NAMES ${_kavrel_triple}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${_kavrel_triple}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${_kavrel_triple}-windres REQUIRED)

set(KAVREL_WINDOWS_PREFIX "" CACHE PATH "Install prefix of the Windows builds of the dependencies")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KAVREL_WINDOWS_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/${_kavrel_triple} ${KAVREL_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config (RtMidi) looks at the Windows builds only, wherever they were moved or copied to
# since they were built: the prefix is where the .pc file is.
if(KAVREL_WINDOWS_PREFIX)
  set(ENV{PKG_CONFIG_LIBDIR} "${KAVREL_WINDOWS_PREFIX}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
  set(PKG_CONFIG_ARGN --define-prefix)
endif()

# The C and C++ runtimes linked in, so that a program needs no MinGW DLL beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

# Through scripts/wine-run, which starts Wine with the same address-space layout every time.
find_program(_kavrel_wine NAMES wine)
if(_kavrel_wine)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run")
endif()
