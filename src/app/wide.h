// UTF-8 texts to and from Windows' UTF-16 strings.
#ifndef PLEXA_APP_WIDE_H_
#define PLEXA_APP_WIDE_H_

#include <windows.h>

#include <string>

#include "blocks/blocks.h"

// `text`, UTF-8, as UTF-16.
inline std::wstring Wide(const Text& text) {
  // Empty text returns at once; a zero length would make the conversion call fail rather than give
  // zero.
  if (text.empty())
    return std::wstring();
  // The first call, with no buffer, returns the UTF-16 length in code units; the second fills a
  // string of exactly that size.
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()),
                              nullptr, 0);
  std::wstring wide(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), &wide[0], n);
  return wide;
}

// `wide`, UTF-16, as UTF-8.
inline Text Narrow(const std::wstring& wide) {
  if (wide.empty())
    return Text();
  // Sized in the same two steps as Wide, counting UTF-8 bytes.
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()),
                              nullptr, 0, nullptr, nullptr);
  Text text(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), &text[0], n,
                      nullptr, nullptr);
  return text;
}

#endif  // PLEXA_APP_WIDE_H_
