// Paths and names on Windows, in process: \\?\ paths, which are never
// patterns; paths past MAX_PATH characters on a Windows that takes them
// only in the \\?\ form; folders that refuse a new file's name.
#include <windows.h>

#include <cwchar>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/file/file_io.h"
#include "app/process.h"
#include "app/wide.h"
#include "temp_folder.h"
#include "win_faults.h"
#include "win_files.h"

namespace {

class WinPathsTest : public TempFolderTest {
 protected:
  // The test's folder with Windows' separators, ending with one.
  std::wstring Folder() const {
    std::wstring dir = Wide(dir_);
    for (wchar_t& ch : dir)
      if (ch == L'/')
        ch = L'\\';
    return dir + L"\\";
  }
  uint64_t FileIndex(const Text& path) const { return FileIndexOf(path); }
  std::vector<Text> Names() const {
    std::vector<Text> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_))
      names.push_back(e.path().filename().string());
    return names;
  }
};

// A \\?\ path, to a drive or through UNC, is opened as it is given: its ?
// is no wildcard. * and ? keep their meaning in every other path.
TEST_F(WinPathsTest, AVerbatimPathIsNeverAPattern) {
  Put(Path("p1.html"), "page");
  const Text verbatim = "\\\\?\\" + Narrow(Folder());
  const std::vector<Text> args = {"plexa", "blocks.html", verbatim + "p?.html",
                                  Narrow(Folder()) + "p?.html"};
  EXPECT_EQ((std::vector<Text>{"plexa", "blocks.html", verbatim + "p?.html",
                               Narrow(Folder()) + "p1.html"}),
            ExpandTargets(args));
  WinFaults faults;
  std::unique_ptr<FileSystem> fs = RealFileSystem(1);
  for (const Text& path :
       {Text("\\\\?\\UNC\\server\\share\\p.html"), verbatim + "p1.html"}) {
    SCOPED_TRACE(path);
    g_faults.Arm(FailAt("CreateFileW", 1, ERROR_BAD_NETPATH));
    std::unique_ptr<PageOps> page = fs->NewPage();
    OpResult r = page->Open(path);
    EXPECT_EQ(1, g_faults.struck())
        << "taken for a pattern: " << Describe(r.cause);
    EXPECT_STREQ("CreateFileW", r.cause.call);
  }
}

// Every call that takes a path refuses one of MAX_PATH characters or more
// that is not in the \\?\ form, as Windows does where long paths are not
// enabled; each is counted.
int g_refused = 0;
bool TooLong(LPCWSTR path) {
  if (!path || std::wcsncmp(path, L"\\\\?\\", 4) == 0)
    return false;
  // The size asked for holds the final null.
  if (SystemCalls().GetFullPathNameW(path, 0, nullptr, nullptr) <= MAX_PATH)
    return false;
  ++g_refused;
  SetLastError(ERROR_PATH_NOT_FOUND);
  return true;
}
HANDLE WINAPI ShortCreateFileW(LPCWSTR p, DWORD a, DWORD s,
                               LPSECURITY_ATTRIBUTES sa, DWORD how, DWORD f,
                               HANDLE m) {
  return TooLong(p) ? INVALID_HANDLE_VALUE
                    : SystemCalls().CreateFileW(p, a, s, sa, how, f, m);
}
DWORD WINAPI ShortGetFileAttributesW(LPCWSTR p) {
  return TooLong(p) ? INVALID_FILE_ATTRIBUTES
                    : SystemCalls().GetFileAttributesW(p);
}
// A rename names where the file goes.
BOOL WINAPI ShortSetFileInformationByHandle(HANDLE h,
                                            FILE_INFO_BY_HANDLE_CLASS kind,
                                            LPVOID info, DWORD size) {
  if ((kind == FileRenameInfo || int(kind) == 22) &&
      TooLong(static_cast<FILE_RENAME_INFO*>(info)->FileName))
    return FALSE;
  return SystemCalls().SetFileInformationByHandle(h, kind, info, size);
}
BOOL WINAPI ShortDeleteFileW(LPCWSTR p) {
  return TooLong(p) ? FALSE : SystemCalls().DeleteFileW(p);
}
HANDLE WINAPI ShortFindFirstFileExW(LPCWSTR p, FINDEX_INFO_LEVELS l,
                                    LPVOID found, FINDEX_SEARCH_OPS s,
                                    LPVOID filter, DWORD f) {
  return TooLong(p) ? INVALID_HANDLE_VALUE
                    : SystemCalls().FindFirstFileExW(p, l, found, s, filter, f);
}

// The input and a page deeper than MAX_PATH characters, named as a user
// names them, on such a Windows: both are opened by their full paths in
// the \\?\ form.
TEST_F(WinPathsTest, TheInputAndAPageOnALongPathAreOpenedByTheirFullPaths) {
  std::wstring deep = L"\\\\?\\" + Folder();
  for (int k = 0; k < 3; ++k) {
    deep += std::wstring(100, wchar_t(L'a' + k)) + L"\\";
    ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr));
  }
  const Text plain = Narrow(deep.substr(4));
  ASSERT_GT(plain.size(), size_t(MAX_PATH));
  Put("\\\\?\\" + plain + "blocks.html",
      "<!--begin_block nav-->NAV<!--end_block nav-->");
  Put("\\\\?\\" + plain + "page.html",
      "<!--include_block nav-->old<!--end_block nav-->");
  std::unique_ptr<FileSystem> fs = RealFileSystem(1);
  Input input(*fs, plain + "blocks.html");
  const WinCalls saved = g_win;
  g_win.CreateFileW = ShortCreateFileW;
  g_win.GetFileAttributesW = ShortGetFileAttributesW;
  g_win.SetFileInformationByHandle = ShortSetFileInformationByHandle;
  g_win.DeleteFileW = ShortDeleteFileW;
  g_win.FindFirstFileExW = ShortFindFirstFileExW;
  g_refused = 0;
  HANDLE h = g_win.CreateFileW(Wide(plain + "page.html").c_str(), GENERIC_READ,
                               0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(INVALID_HANDLE_VALUE, h) << "the long path was taken as it is";
  EXPECT_EQ(1, g_refused);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int r = int(ProcessTarget(*fs, input, plain + "page.html"));
  testing::internal::GetCapturedStdout();
  Text err = testing::internal::GetCapturedStderr();
  g_win = saved;
  EXPECT_EQ(0, r) << err;
  EXPECT_EQ(1, g_refused) << "a call was given a long path as it is";
  EXPECT_EQ("<!--include_block nav-->NAV<!--end_block nav-->",
            Slurp("\\\\?\\" + plain + "page.html"));
}

// A folder that refuses the new file's name (too long in its own count,
// or a name it cannot hold): the page is rewritten in place.
DWORD g_name_error = 0;
HANDLE WINAPI NoNewName(LPCWSTR p, DWORD a, DWORD s, LPSECURITY_ATTRIBUTES sa,
                        DWORD how, DWORD f, HANDLE m) {
  if (how == CREATE_NEW) {
    SetLastError(g_name_error);
    return INVALID_HANDLE_VALUE;
  }
  return SystemCalls().CreateFileW(p, a, s, sa, how, f, m);
}

TEST_F(WinPathsTest, ANewFileNameTheFolderRefusesLeadsToARewriteInPlace) {
  for (DWORD error :
       {DWORD(ERROR_INVALID_NAME), DWORD(ERROR_FILENAME_EXCED_RANGE),
        DWORD(ERROR_PATH_NOT_FOUND)}) {
    SCOPED_TRACE(error);
    const Text page = Path("p.html");
    Put(page, "old text");
    uint64_t before = FileIndex(page);
    std::unique_ptr<FileSystem> fs = RealFileSystem(1);
    const WinCalls saved = g_win;
    g_win.CreateFileW = NoNewName;
    g_name_error = error;
    Cause why;
    int r = WriteWholeFile(*fs, page, "new text", &why);
    g_win = saved;
    EXPECT_EQ(0, r) << Describe(why);
    EXPECT_EQ("new text", Slurp(page));
    EXPECT_EQ(before, FileIndex(page)) << "rewritten in place";
    EXPECT_EQ(std::vector<Text>{"p.html"}, Names());
  }
}

}  // namespace
