#include <windows.h>

#include <shellapi.h>

#include <algorithm>

#include "app/command_line.h"
#include "app/file/win/path.h"
#include "app/wide.h"

std::vector<Text> CommandLine(int argc, char** argv) {
  int n = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n);
  if (!wide)
    return std::vector<Text>(argv, argv + argc);
  std::vector<Text> args;
  for (int k = 0; k < n; ++k) args.push_back(Narrow(wide[k]));
  LocalFree(wide);
  return args;
}

namespace {

bool IsSeparator(wchar_t ch) { return ch == L'\\' || ch == L'/' || ch == L':'; }

// Name order as Windows shows it: letters' case aside.
void SortNames(std::vector<std::wstring>* names) {
  std::sort(names->begin(), names->end(),
            [](const std::wstring& a, const std::wstring& b) {
              return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) ==
                     CSTR_LESS_THAN;
            });
}

// Whether `name` matches `pattern` (* any run of characters, ? any one),
// letters' case aside, as both are: the long name only, never the short
// 8.3 name that the system's own matching also tries ("*.htm" would then
// match "page.html" through "PAGE~1.HTM"). A pattern that ends in ".*"
// also matches a name without a dot, as it does in cmd.
bool Matches(const std::wstring& pattern, const std::wstring& name) {
  std::wstring p = pattern, n = name;
  CharUpperBuffW(&p[0], DWORD(p.size()));
  CharUpperBuffW(&n[0], DWORD(n.size()));
  // Greedy matching with one point to come back to: the last star.
  size_t pi = 0, ni = 0, star = std::wstring::npos, mark = 0;
  while (ni < n.size()) {
    if (pi < p.size() && (p[pi] == L'?' || p[pi] == n[ni])) {
      ++pi, ++ni;
    } else if (pi < p.size() && p[pi] == L'*') {
      star = pi++;
      mark = ni;
    } else if (star != std::wstring::npos) {
      pi = star + 1;
      ni = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == L'*') ++pi;
  if (pi == p.size())
    return true;
  return p.size() >= 2 && p.compare(p.size() - 2, 2, L".*") == 0 &&
         n.find(L'.') == std::wstring::npos &&
         Matches(p.substr(0, p.size() - 2), n);
}

// The files (or, with `folders`, the folders other than . and ..) in
// `folder` whose names match `pattern`, in name order. Hidden and system
// files and folders are passed over, as dir and Explorer pass them over.
// A link to a folder (a reparse point) is no folder here, so that links
// in a loop cannot make a walk endless.
std::vector<std::wstring> Find(const std::wstring& folder,
                               const std::wstring& pattern, bool folders) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileExW((folder + L"*").c_str(), FindExInfoBasic,
                                 &found, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE)
    return names;
  do {
    std::wstring name = found.cFileName;
    DWORD a = found.dwFileAttributes;
    bool folder_found = a & FILE_ATTRIBUTE_DIRECTORY;
    if ((a & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) || name == L"." ||
        name == L".." || !Matches(pattern, name))
      continue;
    if (!folders && !folder_found)
      names.push_back(name);
    else if (folders && folder_found && !(a & FILE_ATTRIBUTE_REPARSE_POINT))
      names.push_back(name);
  } while (FindNextFileW(find, &found));
  FindClose(find);
  SortNames(&names);
  return names;
}

// `path` with one kind of separator, and one at a time (a UNC path's two
// at its start are kept).
std::wstring OneSeparator(const std::wstring& path) {
  std::wstring out;
  for (size_t k = 0; k < path.size(); ++k) {
    wchar_t ch = path[k] == L'/' ? L'\\' : path[k];
    if (ch == L'\\' && k > 1 && !out.empty() && out.back() == L'\\')
      continue;
    out += ch;
  }
  return out;
}

// The files `pattern` matches, as paths: `pattern` with its last part, where
// the wildcards are, replaced by each name.
void AddMatches(const std::wstring& pattern, std::vector<Text>* paths) {
  size_t slash = pattern.find_last_of(L"\\/:");
  std::wstring folder =
      slash == std::wstring::npos ? L"" : pattern.substr(0, slash + 1);
  std::wstring last =
      slash == std::wstring::npos ? pattern : pattern.substr(slash + 1);
  for (const std::wstring& name : Find(folder, last, false))
    paths->push_back(Narrow(OneSeparator(folder + name)));
}

// Where `pattern` has ** as a whole part ("pages\\**\\*.html"), the
// position of those two characters; npos otherwise.
size_t RecursivePart(const std::wstring& pattern) {
  for (size_t at = pattern.find(L"**"); at != std::wstring::npos;
       at = pattern.find(L"**", at + 1)) {
    bool starts = at == 0 || IsSeparator(pattern[at - 1]);
    bool ends = at + 2 == pattern.size() || IsSeparator(pattern[at + 2]);
    if (starts && ends)
      return at;
  }
  return std::wstring::npos;
}

// The files `pattern` matches, where ** stands for its folder and every
// folder below it: the matches in each folder, then the folders in it one
// by one, in name order.
std::vector<Text> Expand(const Text& target) {
  std::wstring pattern = Wide(target);
  std::vector<Text> paths;
  size_t at = RecursivePart(pattern);
  if (at == std::wstring::npos) {
    AddMatches(pattern, &paths);
    return paths;
  }
  std::wstring top = pattern.substr(0, at);
  std::wstring rest = at + 2 < pattern.size() ? pattern.substr(at + 3) : L"";
  if (rest.empty())
    rest = L"*";
  // Depth first, each folder before those in it; a stack of folders still
  // to visit, the next one on top.
  std::vector<std::wstring> stack = {top};
  while (!stack.empty()) {
    std::wstring folder = stack.back();
    stack.pop_back();
    AddMatches(folder + rest, &paths);
    std::vector<std::wstring> inside = Find(folder, L"*", true);
    for (size_t k = inside.size(); k-- > 0;)
      stack.push_back(folder + inside[k] + L"\\");
  }
  return paths;
}

}  // namespace

// cmd and PowerShell leave wildcards to the program, and no Windows file
// name holds * or ?, so a target that holds one is a pattern (but in the
// \\?\ form, which names a file as it is). The input is never expanded.
std::vector<Text> ExpandTargets(const std::vector<Text>& args) {
  std::vector<Text> out;
  for (size_t k = 0; k < args.size(); ++k) {
    std::vector<Text> matches;
    if (k >= 2 && IsPattern(Wide(args[k])))
      matches = Expand(args[k]);
    if (matches.empty())
      out.push_back(args[k]);
    else
      out.insert(out.end(), matches.begin(), matches.end());
  }
  return out;
}
