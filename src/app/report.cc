#include "app/report.h"

#include "app/file/page_ops.h"
#include "app/standard_output.h"

namespace {

// The line under way. Each line goes out in one write, so that a report
// read while the run goes on shows whole lines.
Text g_line;
// Once a write has failed, the report is not written any more.
bool g_failed = false;
bool g_shown = true;

}  // namespace

void ShowReport(bool shown) { g_shown = shown; }

void WriteOutput(const Text& text) {
  g_failed = g_failed || !WriteStandardOutput(text);
}

void Report(const Text& text) {
  if (g_shown)
    g_line += text;
}

void ReportLine(const Text& text) {
  if (!g_shown)
    return;
  g_line += text;
  g_line += kLineEnd;
  g_failed = g_failed || !WriteStandardOutput(g_line);
  g_line.clear();
}

bool ReportFailed() { return g_failed; }

void TellReportFailure() {
  if (!g_failed)
    return;
  int error = StandardOutputError();
  // With --diff, all that standard output was to hold is the patch.
  Tell("standard output",
       Text(g_shown ? "cannot write the report" : "cannot write the patch") +
           (error != 0 ? ": " + SystemMessage(error) : Text()));
}

void Tell(const Text& path, const Text& why) {
  WriteStandardError("plexa: " + Shown(path) + ": " + Shown(why) + kLineEnd);
}

Text Shown(const Text& path) {
  static const char kHex[] = "0123456789abcdef";
  // Most paths need nothing shown otherwise: their first byte that may
  // is looked for first, and what comes before it copied whole.
  size_t k = 0;
  while (k < path.size()) {
    unsigned char byte = static_cast<unsigned char>(path[k]);
    if (byte < 32 || byte == 127 || byte == 0xC2)
      break;
    ++k;
  }
  if (k == path.size())
    return path;
  Text out;
  out.reserve(path.size() + 8);
  out.assign(path, 0, k);
  for (; k < path.size(); ++k) {
    char ch = path[k];
    unsigned char byte = static_cast<unsigned char>(ch);
    // U+0080 to U+009F, the C1 controls, as UTF-8: a terminal may take
    // U+009B as the start of a command, as it takes escape and [.
    unsigned char next =
        k + 1 < path.size() ? static_cast<unsigned char>(path[k + 1]) : 0;
    if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
      out += "\\xc2\\x";
      out += kHex[next >> 4];
      out += kHex[next & 15];
      ++k;
    } else if (ch == '\n') {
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
