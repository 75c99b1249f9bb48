#include <unistd.h>

#include <cerrno>

#include "app/report.h"

namespace {

// The line under way. Each line goes out in one write, so that a report
// read while the run goes on shows whole lines.
Text g_line;
bool g_failed = false;

}  // namespace

void Report(const Text& text) {
  g_line += text;
}

void ReportLine(const Text& text) {
  g_line += text;
  g_line += '\n';
  const char* p = g_line.data();
  size_t n = g_line.size();
  while (n > 0 && !g_failed) {
    ssize_t put = write(STDOUT_FILENO, p, n);
    if (put < 0 && errno == EINTR)
      continue;
    if (put <= 0)
      g_failed = true;
    else
      p += put, n -= size_t(put);
  }
  g_line.clear();
}

bool ReportFailed() {
  return g_failed;
}
