# Shared part of the mingw-w64 toolchain files; include after setting MINGW_TRIPLE.
# MINGW_DEPS_PREFIX (cache variable or environment) names the prefix where
# scripts/deps/build-deps.sh installed the third-party libraries for this target.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 6.1)

# The -posix variants: the default -win32 ones have no std::thread/std::mutex.
set(CMAKE_C_COMPILER   ${MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER  ${MINGW_TRIPLE}-windres)
set(CMAKE_AR           ${MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB       ${MINGW_TRIPLE}-ranlib CACHE FILEPATH "")

if(NOT MINGW_DEPS_PREFIX AND DEFINED ENV{MINGW_DEPS_PREFIX})
  set(MINGW_DEPS_PREFIX "$ENV{MINGW_DEPS_PREFIX}")
endif()
# The deps prefix must be a root as well, or mode ONLY never searches it.
set(CMAKE_FIND_ROOT_PATH ${MINGW_DEPS_PREFIX} /usr/${MINGW_TRIPLE})
if(MINGW_DEPS_PREFIX)
  list(APPEND CMAKE_PREFIX_PATH "${MINGW_DEPS_PREFIX}")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MINGW_DEPS_PREFIX)

# Self-contained programs: no libgcc, libstdc++ or winpthread DLLs at run time.
# Sections start on page boundaries in the file as in memory: Wine then maps a program's image
# from the file instead of reading all of it into fresh memory at every start, which cost the
# 2 MB Server Manager about 10 ms of processor time at each start. Windows loads either layout alike.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--file-alignment=4096")
set(ZLIB_USE_STATIC_LIBS ON)
