// The seed of new files' names on POSIX systems.
#include <time.h>
#include <unistd.h>

#include "app/file/posix/os_calls.h"
#include "app/file/temp_name.h"

// Where the system has no randomness to give (no getrandom), the clock and
// the process number still make runs draw different names.
uint64_t RandomSeed() {
  uint64_t seed = 0;
  if (g_os.getrandom(&seed, sizeof seed, 0) != ssize_t(sizeof seed)) {
    struct timespec now = {0, 0};
    g_os.clock_gettime(CLOCK_MONOTONIC, &now);
    seed ^=
        uint64_t(now.tv_nsec) * 0x9E3779B97F4A7C15ull ^ uint64_t(g_os.getpid());
  }
  return seed;
}
