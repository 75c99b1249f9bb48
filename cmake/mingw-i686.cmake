# Windows, 32-bit x86: a PE32 console program.
set(PLEXA_MINGW_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
