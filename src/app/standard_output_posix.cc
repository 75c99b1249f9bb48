#include <unistd.h>

#include <cerrno>

#include "app/standard_output.h"

const char kLineEnd[] = "\n";

bool WriteStandardOutput(const Text& text) {
  const char* p = text.data();
  size_t n = text.size();
  while (n > 0) {
    ssize_t put = write(STDOUT_FILENO, p, n);
    if (put < 0 && errno == EINTR)
      continue;
    if (put <= 0)
      return false;
    p += put;
    n -= size_t(put);
  }
  return true;
}
