#include <unistd.h>

#include <cerrno>

#include "app/file/posix/os_calls.h"
#include "app/standard_output.h"

const char kLineEnd[] = "\n";

namespace {

int g_output_error = 0;

bool WriteAllTo(int fd, const Text& text, int* error = nullptr) {
  const char* p = text.data();
  size_t n = text.size();
  // An interrupted write is made again as often as the file layer makes
  // one: a report to a file system that answers EINTR every time fails.
  int interrupted = 0;
  while (n > 0) {
    ssize_t put = write(fd, p, n);
    if (put < 0 && errno == EINTR &&
        ++interrupted < os_calls::kInterruptedTries)
      continue;
    if (put <= 0) {
      if (error && *error == 0)
        *error = put < 0 ? errno : 0;
      return false;
    }
    p += put;
    n -= size_t(put);
  }
  return true;
}

}  // namespace

bool WriteStandardOutput(const Text& text) {
  return WriteAllTo(STDOUT_FILENO, text, &g_output_error);
}

int StandardOutputError() { return g_output_error; }

void WriteStandardError(const Text& text) { WriteAllTo(STDERR_FILENO, text); }
