# Cross build for Linux on 64-bit ARM with Debian's aarch64-linux-gnu
# toolchain. Test programs run under qemu-user: ctest and the test discovery
# start them through CMAKE_CROSSCOMPILING_EMULATOR, with the target's C
# library and loader taken from /usr/aarch64-linux-gnu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(DELAY_EMBED_TARGET_TRIPLE aarch64-linux-gnu)
set(DELAY_EMBED_TARGET_SYSROOT /usr/${DELAY_EMBED_TARGET_TRIPLE})

set(CMAKE_C_COMPILER ${DELAY_EMBED_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${DELAY_EMBED_TARGET_TRIPLE}-g++)

find_program(DELAY_EMBED_QEMU qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${DELAY_EMBED_QEMU} -L ${DELAY_EMBED_TARGET_SYSROOT})

# Libraries and headers of the target only; programs of the build machine.
set(CMAKE_FIND_ROOT_PATH ${DELAY_EMBED_TARGET_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Packages built for the target (GoogleTest) are found through
# CMAKE_PREFIX_PATH, which lies outside the root path.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
