# 32-bit x86 Linux, built with gcc's multilib. Where the kernel cannot start
# 32-bit programs itself (some virtual machines), they run under qemu's
# user-mode emulator: the tests and the end-to-end runs of the tool alike.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT -m32)
set(CMAKE_CXX_FLAGS_INIT -m32)
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
find_program(PLEXA_QEMU_I386 qemu-i386-static)
if(PLEXA_QEMU_I386)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PLEXA_QEMU_I386})
endif()
