#include <windows.h>

#include <shellapi.h>

#include <algorithm>

#include "app/command_line.h"
#include "app/wide.h"

std::vector<Text> CommandLine(int argc, char** argv) {
  int n = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n);
  if (!wide)
    return std::vector<Text>(argv, argv + argc);
  std::vector<Text> args;
  for (int k = 0; k < n; ++k)
    args.push_back(Narrow(wide[k]));
  LocalFree(wide);
  return args;
}

namespace {

// The files of `pattern`'s folder whose names match it, in name order, as
// paths in that folder.
std::vector<Text> Matches(const Text& pattern) {
  std::wstring wide = Wide(pattern);
  size_t slash = wide.find_last_of(L"\\/:");
  std::wstring folder =
      slash == std::wstring::npos ? L"" : wide.substr(0, slash + 1);
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(wide.c_str(), &found);
  if (find == INVALID_HANDLE_VALUE)
    return {};
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
      names.push_back(found.cFileName);
  } while (FindNextFileW(find, &found));
  FindClose(find);
  // Name order as Windows shows it: letters' case aside.
  std::sort(names.begin(), names.end(),
            [](const std::wstring& a, const std::wstring& b) {
              return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1,
                                          TRUE) == CSTR_LESS_THAN;
            });
  std::vector<Text> paths;
  for (const std::wstring& name : names)
    paths.push_back(Narrow(folder + name));
  return paths;
}

}  // namespace

std::vector<Text> ExpandTargets(const std::vector<Text>& args) {
  std::vector<Text> out;
  for (size_t k = 0; k < args.size(); ++k) {
    std::vector<Text> matches;
    if (k >= 2 && args[k].find_first_of("*?") != Text::npos)
      matches = Matches(args[k]);
    if (matches.empty())
      out.push_back(args[k]);
    else
      out.insert(out.end(), matches.begin(), matches.end());
  }
  return out;
}
