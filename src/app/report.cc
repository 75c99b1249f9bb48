#include "app/report.h"

#include "app/standard_output.h"

namespace {

// The line under way. Each line goes out in one write, so that a report
// read while the run goes on shows whole lines.
Text g_line;
// Once a write has failed, the report is not written any more.
bool g_failed = false;

}  // namespace

void Report(const Text& text) {
  g_line += text;
}

void ReportLine(const Text& text) {
  g_line += text;
  g_line += kLineEnd;
  g_failed = g_failed || !WriteStandardOutput(g_line);
  g_line.clear();
}

bool ReportFailed() {
  return g_failed;
}

void Tell(const Text& path, const Text& why) {
  WriteStandardError("plexa: " + Shown(path) + ": " + Shown(why) + kLineEnd);
}

Text Shown(const Text& path) {
  static const char kHex[] = "0123456789abcdef";
  Text out;
  out.reserve(path.size());
  for (char ch : path) {
    unsigned char byte = static_cast<unsigned char>(ch);
    if (ch == '\n') {
      out += "\\n";
    } else if (ch == '\r') {
      out += "\\r";
    } else if (byte < 32 || byte == 127) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += ch;
    }
  }
  return out;
}
