# Cross toolchain for the Windows program: mingw-w64's POSIX-threads compilers (the win32-threads ones have no
# std::thread or std::mutex), linked fully static so no runtime DLL has to sit beside the program.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(NIMBO_MINGW_HOST x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${NIMBO_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${NIMBO_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${NIMBO_MINGW_HOST}-windres)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Libraries and headers come from the mingw sysroot and the cross-built dependency folders only; programs run here.
set(CMAKE_FIND_ROOT_PATH /usr/${NIMBO_MINGW_HOST})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
