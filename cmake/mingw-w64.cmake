# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 compilers (the POSIX thread model,
# which std::thread and std::mutex need). Used for the Windows dependencies and the program
# alike (scripts/build-windows.sh).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(DVZ_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${DVZ_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DVZ_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${DVZ_MINGW_TRIPLET}-windres)

# Libraries and headers come from MinGW-w64's own folder and from the prefixes given in
# CMAKE_PREFIX_PATH / CMAKE_FIND_ROOT_PATH; programs (moc, rcc and the like) from the host.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${DVZ_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
