# Windows, 64-bit x86: a PE32+ console program. Its tests run under wine
# (Debian has the 64-bit loader only).
set(PLEXA_MINGW_ARCH x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
find_program(PLEXA_WINE wine)
if(PLEXA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PLEXA_WINE})
endif()
