# Cross-compiling for Windows with Debian's mingw-w64 toolchain whose tools
# are named SONVEX_MINGW_PREFIX-gcc and so on; the toolchain files of the two
# presets set the prefix and the processor, then include this.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${SONVEX_MINGW_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${SONVEX_MINGW_PREFIX}-g++)
set(CMAKE_RC_COMPILER ${SONVEX_MINGW_PREFIX}-windres)
set(CMAKE_DLLTOOL ${SONVEX_MINGW_PREFIX}-dlltool)
set(CMAKE_OBJDUMP ${SONVEX_MINGW_PREFIX}-objdump)
set(CMAKE_OBJCOPY ${SONVEX_MINGW_PREFIX}-objcopy)

set(CMAKE_FIND_ROOT_PATH /usr/${SONVEX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
