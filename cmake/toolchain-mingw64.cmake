# Cross build for 64-bit Windows with Debian's mingw-w64 (the posix thread variant,
# so std::thread and std::mutex work). Everything is linked statically: the exe needs
# no DLL beyond those of Windows itself. Programs built here run through wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(BRIVON_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${BRIVON_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${BRIVON_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${BRIVON_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${BRIVON_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs run through wine, wrapped so that a fresh machine needs no set-up by hand.
get_filename_component(BRIVON_WINE_RUN "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh" ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${BRIVON_WINE_RUN})
