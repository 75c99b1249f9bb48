// The seed of new files' names on Windows.
#include <windows.h>

#include <bcrypt.h>

#include "app/file/temp_name.h"

// Where the system has no randomness to give, the clock and the process
// number still make runs draw different names.
uint64_t RandomSeed() {
  uint64_t seed = 0;
  if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&seed),
                                      sizeof seed,
                                      BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
    seed = GetTickCount64() ^ (uint64_t(GetCurrentProcessId()) << 32);
  return seed;
}
