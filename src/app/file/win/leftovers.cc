// The new files that runs ended from outside left beside a page on
// Windows, found by their names and removed.
#include "app/file/page_ops.h"
#include "app/file/win/handle.h"
#include "app/file/win/new_file.h"
#include "app/file/win/new_file_registry.h"
#include "app/file/win/path.h"

namespace {

const wchar_t kTail[] = L".tmp";

// How the names of the page `name`'s new files begin.
std::wstring HeadOf(const std::wstring& name) {
  return L"." + CutPageName(name) + L".plexa-";
}

// Looks for the new files of the page at `path`, as FindFirstFileExW.
HANDLE FindNewFiles(const std::wstring& path, WIN32_FIND_DATAW* found) {
  return g_win.FindFirstFileExW(
      (FolderOf(path) + HeadOf(NameOf(path)) + L"*" + kTail).c_str(),
      FindExInfoBasic, found, FindExSearchNameMatch, nullptr, 0);
}

}  // namespace

void RemoveLeftovers(const std::wstring& path) {
  std::wstring name = NameOf(path);
  if (CutPageName(name).size() != name.size())
    return;
  const std::wstring head = HeadOf(name), tail = kTail;
  const std::wstring dir = FolderOf(path);
  WIN32_FIND_DATAW found;
  HANDLE find = FindNewFiles(path, &found);
  if (find == INVALID_HANDLE_VALUE)
    return;
  do {
    // The pattern may also match a short name: the long one must be the
    // page's, with 16 hexadecimal digits.
    std::wstring n = found.cFileName;
    if (n.size() != head.size() + 16 + tail.size() ||
        n.compare(0, head.size(), head) != 0 ||
        n.compare(n.size() - tail.size(), tail.size(), tail) != 0 ||
        n.find_first_not_of(L"0123456789abcdef", head.size()) !=
            head.size() + 16)
      continue;
    if (g_named && dir + n == g_name)
      continue;  // this run's own
    DeleteIfSame(dir + n, nullptr);
  } while (g_win.FindNextFileW(find, &found));
  g_win.FindClose(find);
}
