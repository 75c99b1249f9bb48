#include "app/report.h"

Text Shown(const Text& path) {
  Text out;
  out.reserve(path.size());
  for (char ch : path) {
    if (ch == '\n')
      out += "\\n";
    else if (ch == '\r')
      out += "\\r";
    else
      out += ch;
  }
  return out;
}
