# 32-bit Windows, cross-compiled with mingw-w64; tests run under wine. The win32 thread model:
# with the posix one the statically linked winpthreads takes a thread-local storage index
# at every load of the DLL and never gives it back, so a host could load it only about a
# thousand times.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-win32)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-win32)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Test programs run through scripts/wine-run, which picks wine's loader for the program's
# kind and reports a 32-bit program as skipped on a host that cannot run one.
get_filename_component(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run" ABSOLUTE)
set(COLLIDE3D_OBJDUMP i686-w64-mingw32-objdump)
