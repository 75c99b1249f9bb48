// What the end-to-end tests of the Windows build share: plexa.exe started
// as a process, its report read from a pipe, in a temporary folder of the
// test's own. Runs on Windows, or under wine.
#ifndef PLEXA_TESTS_WINDOWS_WINDOWS_SUPPORT_H_
#define PLEXA_TESTS_WINDOWS_WINDOWS_SUPPORT_H_

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace windows_e2e {

namespace fs = std::filesystem;
using std::string_literals::operator""s;
typedef std::string Text;

struct Result {
  Text out;
  DWORD status;
  Text err;  // standard error, where the run was asked to keep it
};

// The input most tests run with: one block, nav, with Windows line ends.
inline const Text kBlocks =
    "<!--begin_block nav-->\r\nNAV\r\n<!--end_block nav-->\r\n";
// A page with a region nav, as it stands before a run with kBlocks.
inline const Text kPage = "<!--include_block nav-->old<!--end_block nav-->";
// The same page after a run with kBlocks.
inline const Text kMerged =
    "<!--include_block nav-->\r\nNAV\r\n<!--end_block nav-->";

// A program's path as Windows sees it: a path of the build machine (under
// wine, '/...') is reached through drive Z:.
inline std::wstring WindowsPath(const char* built) {
  std::wstring exe = fs::path(built).wstring();
  if (!exe.empty() && (exe[0] == L'/' || exe[0] == L'\\')) {
    for (wchar_t& ch : exe)
      if (ch == L'/')
        ch = L'\\';
    exe = L"Z:" + exe;
  }
  return exe;
}

inline std::wstring Exe() { return WindowsPath(PLEXA_EXE); }

// Runs the program `exe` with `args` in `dir`, standard output through a
// pipe; with `err`, standard error into that file, read into Result::err.
inline Result RunProgram(const std::wstring& exe, const fs::path& dir,
                         const std::vector<std::wstring>& args,
                         const fs::path& err = fs::path()) {
  std::wstring line = L"\"" + exe + L"\"";
  for (const std::wstring& a : args) line += L" \"" + a + L"\"";
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE read_end, write_end;
  EXPECT_TRUE(CreatePipe(&read_end, &write_end, &inherit, 0));
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW start = {};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdOutput = write_end;
  HANDLE err_file = INVALID_HANDLE_VALUE;
  if (!err.empty())
    err_file = CreateFileW(err.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                           &inherit, CREATE_ALWAYS, 0, nullptr);
  start.hStdError = err_file != INVALID_HANDLE_VALUE
                        ? err_file
                        : GetStdHandle(STD_ERROR_HANDLE);
  start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION process = {};
  Result r{Text(), DWORD(-2), Text()};
  std::wstring dir_name = dir.wstring();
  if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr,
                      dir_name.c_str(), &start, &process)) {
    if (err_file != INVALID_HANDLE_VALUE)
      CloseHandle(err_file);
    ADD_FAILURE() << "cannot start " << fs::path(exe).filename().u8string()
                  << ": error " << GetLastError();
    CloseHandle(read_end);
    CloseHandle(write_end);
    return r;
  }
  CloseHandle(write_end);
  char buf[4096];
  DWORD got;
  while (ReadFile(read_end, buf, sizeof buf, &got, nullptr) && got > 0)
    r.out.append(buf, got);
  CloseHandle(read_end);
  WaitForSingleObject(process.hProcess, INFINITE);
  GetExitCodeProcess(process.hProcess, &r.status);
  if (err_file != INVALID_HANDLE_VALUE) {
    CloseHandle(err_file);
    {
      std::ifstream in(err, std::ios::binary);
      std::stringstream all;
      all << in.rdbuf();
      r.err = all.str();
    }
    std::error_code ignored;
    fs::remove(err, ignored);
  }
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return r;
}

// Runs plexa.exe with `args` in `dir`, standard output through a pipe;
// with `err`, as RunProgram.
inline Result RunPlexa(const fs::path& dir,
                       const std::vector<std::wstring>& args,
                       const fs::path& err = fs::path()) {
  return RunProgram(Exe(), dir, args, err);
}

// Whether a rename in `dir` replaces a file that a program holds open
// sharing its deletion (FileRenameInfoEx with POSIX semantics: Windows 10
// and later, on NTFS); where not, plexa rewrites such a page in place.
inline bool RenamesOverOpenFiles(const fs::path& dir) {
  const fs::path from = dir / "rename-probe.tmp", to = dir / "rename-probe";
  const DWORD all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE target = CreateFileW(to.c_str(), GENERIC_READ, all, nullptr,
                              CREATE_ALWAYS, 0, nullptr);
  HANDLE h = CreateFileW(from.c_str(), GENERIC_WRITE | DELETE, 0, nullptr,
                         CREATE_ALWAYS, 0, nullptr);
  std::wstring name = to.wstring();
  std::vector<char> buf(sizeof(FILE_RENAME_INFO) + name.size() * 2);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buf.data());
  const DWORD flags = 0x1 | 0x2;  // replace if it exists, POSIX semantics
  std::memcpy(buf.data(), &flags, sizeof flags);
  info->FileNameLength = DWORD(name.size() * 2);
  std::memcpy(info->FileName, name.c_str(), (name.size() + 1) * 2);
  bool done = SetFileInformationByHandle(h, FILE_INFO_BY_HANDLE_CLASS(22), info,
                                         DWORD(buf.size()));
  CloseHandle(h);
  CloseHandle(target);
  DeleteFileW(from.c_str());
  DeleteFileW(to.c_str());
  return done;
}

class WindowsTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("plexa-win-" + std::to_string(std::random_device()()));
    ASSERT_TRUE(fs::create_directory(dir_));
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  // A file the test cannot make is the test's failure, not the tool's:
  // under wine, a name the Unix locale cannot spell (no UTF-8 in LANG) is
  // one.
  void Put(const fs::path& name, const Text& bytes) {
    std::ofstream out(dir_ / name, std::ios::binary);
    out << bytes;
    out.close();
    EXPECT_TRUE(out) << "the test cannot write " << (dir_ / name).u8string();
  }
  Text Get(const fs::path& name) {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  // Which file the name holds (0 when none): a replacement changes it, a
  // rewrite in place keeps it.
  uint64_t FileIndex(const fs::path& name) {
    HANDLE h =
        CreateFileW((dir_ / name).c_str(), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    BY_HANDLE_FILE_INFORMATION info = {};
    bool known =
        h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, &info);
    if (h != INVALID_HANDLE_VALUE)
      CloseHandle(h);
    return known ? uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow : 0;
  }
  // The names in the folder `sub` of the test's, sorted.
  std::vector<Text> Names(const fs::path& sub = fs::path()) {
    std::vector<Text> names;
    for (const auto& e : fs::directory_iterator(dir_ / sub))
      names.push_back(e.path().filename().u8string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

}  // namespace windows_e2e

#endif  // PLEXA_TESTS_WINDOWS_WINDOWS_SUPPORT_H_
