# Cross build for 64-bit Windows with Debian's mingw-w64 toolchain (the
# variant with POSIX threads, which the C++ standard library's threads
# need). Test programs run under Wine: ctest and the test discovery start
# them through CMAKE_CROSSCOMPILING_EMULATOR, in a Wine prefix of the build
# tree (DELAY_EMBED_WINEPREFIX), with the settings of mk/wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(DELAY_EMBED_TARGET_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${DELAY_EMBED_TARGET_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DELAY_EMBED_TARGET_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${DELAY_EMBED_TARGET_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${DELAY_EMBED_TARGET_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# GoogleTest built for the target is found through CMAKE_PREFIX_PATH.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# Every test program, the GoogleTest ones included, is linked statically:
# the C++ runtime DLLs of the toolchain are not on Wine's search path.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

find_program(DELAY_EMBED_WINE NAMES wine64 wine REQUIRED)
set(DELAY_EMBED_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix"
    CACHE PATH "The Wine prefix in which the test programs run")
# A command of Wine in that prefix (DELAY_EMBED_WINE_RUN wine ...).
set(DELAY_EMBED_WINE_RUN ${CMAKE_CURRENT_LIST_DIR}/../mk/wine ${DELAY_EMBED_WINEPREFIX})
set(CMAKE_CROSSCOMPILING_EMULATOR ${DELAY_EMBED_WINE_RUN} ${DELAY_EMBED_WINE})
