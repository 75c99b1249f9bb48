// What a replaced page keeps on Windows, in process: who may use it, as
// read back from the file that took its place; and each thing that no new
// file can be given, which has the page rewritten in place. Where wine has
// no such thing (streams, encryption, an owner the user may not give), the
// call that reports it answers as Windows does.
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "app/file/file_io.h"
#include "temp_folder.h"
#include "win_faults.h"
#include "win_files.h"

namespace {

class WinRightsTest : public TempFolderTest {
 protected:
  // Which file the name holds (0 when none).
  uint64_t FileIndex(const Text& path) const { return FileIndexOf(path); }
  // The file's owner and access list, in the security descriptor string
  // format.
  Text WhoMayUse(const Text& path) const {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetNamedSecurityInfoA(
            path.c_str(), SE_FILE_OBJECT,
            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
            nullptr, nullptr, nullptr, &sd))
      return "(unread)";
    char* text = nullptr;
    ConvertSecurityDescriptorToStringSecurityDescriptorA(
        sd, SDDL_REVISION_1,
        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text, nullptr);
    Text r = text ? text : "(unwritten)";
    LocalFree(text);
    LocalFree(sd);
    return r;
  }

  WinFaults faults_;
  std::unique_ptr<FileSystem> fs_ = RealFileSystem(1);
};

// A page whose access list is its own (protected from its folder's), with
// entries of its own: the file that takes its place has the same list, read
// back from it.
TEST_F(WinRightsTest, AReplacedPageKeepsWhoMayUseIt) {
  const Text page = Path("a.html");
  Put(page, "old text");
  PSECURITY_DESCRIPTOR sd = nullptr;
  // Protected; the owner full control, everyone else reading only.
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(
      "D:P(A;;FA;;;OW)(A;;FR;;;WD)", SDDL_REVISION_1, &sd, nullptr));
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted));
  ASSERT_EQ(DWORD(ERROR_SUCCESS),
            SetNamedSecurityInfoA(
                const_cast<char*>(page.c_str()), SE_FILE_OBJECT,
                DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                nullptr, nullptr, dacl, nullptr));
  LocalFree(sd);
  // (Wine keeps no access list of its own: it shows one made from the
  // file's mode, the same for the page and the new file.)
  const Text before = WhoMayUse(page);
  uint64_t id = FileIndex(page);
  g_faults.Record();
  EXPECT_EQ(0, WriteWholeFile(*fs_, page, "new text"));
  EXPECT_EQ("new text", Slurp(page));
  EXPECT_NE(id, FileIndex(page)) << "rewritten in place, not replaced";
  EXPECT_EQ(before, WhoMayUse(page));
  // Given, then read back from the new file.
  const std::vector<std::string>& calls = g_faults.calls();
  auto given = std::find(calls.begin(), calls.end(), "SetSecurityInfo");
  ASSERT_NE(calls.end(), given) << "the rights were not given";
  EXPECT_NE(calls.end(), std::find(given, calls.end(), "GetSecurityInfo"))
      << "the rights were not read back";
}

// What Windows answers where wine has nothing to tell.
BOOL WINAPI TwoStreams(HANDLE h, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info,
                       DWORD size) {
  if (kind != FileStreamInfo)
    return win_faults::GetFileInformationByHandleEx(h, kind, info, size);
  g_faults.At("streams");
  std::memset(info, 0, size);
  auto* first = static_cast<FILE_STREAM_INFO*>(info);
  first->NextEntryOffset = 64;  // ::$DATA, then another
  first->StreamNameLength = 14;
  std::memcpy(first->StreamName, L"::$DATA", 14);
  return TRUE;
}
BOOL WINAPI Encrypted(HANDLE h, LPBY_HANDLE_FILE_INFORMATION info) {
  if (!win_faults::GetFileInformationByHandle(h, info))
    return FALSE;
  g_faults.At("encrypted");
  info->dwFileAttributes |= FILE_ATTRIBUTE_ENCRYPTED;
  return TRUE;
}
// The page's owner another than the new file's (the first look in a run
// is at the page), which this user may not give a file; or the rights read
// back from the new file (the third look) not those given.
int g_looks = 0;
bool g_other_owner = false;
DWORD WINAPI OtherOwnerOrOtherList(HANDLE h, SE_OBJECT_TYPE kind,
                                   SECURITY_INFORMATION what, PSID* owner,
                                   PSID* group, PACL* dacl, PACL* sacl,
                                   PSECURITY_DESCRIPTOR* sd) {
  DWORD r =
      win_faults::GetSecurityInfo(h, kind, what, owner, group, dacl, sacl, sd);
  ++g_looks;
  static PSID users = [] {
    PSID sid = nullptr;
    ConvertStringSidToSidA("S-1-5-32-545", &sid);
    return sid;
  }();
  if (r == ERROR_SUCCESS && g_other_owner && g_looks == 1) {
    g_faults.At("looked");
    *owner = users;
  }
  if (r == ERROR_SUCCESS && !g_other_owner && g_looks == 3) {
    g_faults.At("looked");
    *dacl = nullptr;  // everyone may do anything
  }
  return r;
}
DWORD WINAPI NoOtherOwner(HANDLE h, SE_OBJECT_TYPE kind,
                          SECURITY_INFORMATION what, PSID owner, PSID group,
                          PACL dacl, PACL sacl) {
  if (what & OWNER_SECURITY_INFORMATION)
    return ERROR_INVALID_OWNER;
  return win_faults::SetSecurityInfo(h, kind, what, owner, group, dacl, sacl);
}

// Another name (a hard link), another stream, encryption, another owner
// that this user may not give a file, rights that do not read back as
// given: the page is rewritten in place, keeping all of it; its other name
// shows the new text too.
TEST_F(WinRightsTest, WhatNoNewFileCanHaveHasThePageRewrittenInPlace) {
  enum What { kLink, kStream, kEncrypted, kOwner, kReadBack };
  struct Case {
    const char* what;
    What kind;
    const char* call;  // the test's own, counted
  } cases[] = {
      {"a hard link", kLink, nullptr},
      {"an alternate data stream", kStream, "streams"},
      {"encrypted", kEncrypted, "encrypted"},
      {"another owner", kOwner, "looked"},
      {"rights that read back otherwise", kReadBack, "looked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Text page = Path("a.html"), link = Path("b.html");
    DeleteFileA(link.c_str());
    Put(page, "old text");
    if (c.kind == kLink) {
      ASSERT_TRUE(CreateHardLinkA(link.c_str(), page.c_str(), nullptr));
    }
    g_looks = 0;
    g_other_owner = c.kind == kOwner;
    if (c.kind == kOwner || c.kind == kReadBack) {
      g_win.GetSecurityInfo = OtherOwnerOrOtherList;
      g_win.SetSecurityInfo = NoOtherOwner;
    }
    if (c.kind == kStream)
      g_win.GetFileInformationByHandleEx = TwoStreams;
    if (c.kind == kEncrypted)
      g_win.GetFileInformationByHandle = Encrypted;
    Fault count;
    count.call = c.call ? c.call : "none";
    count.every = true;
    count.hook = [] {};
    g_faults.Arm(count);
    uint64_t id = FileIndex(page);
    Cause why;
    EXPECT_EQ(0, WriteWholeFile(*fs_, page, "new text", &why)) << Describe(why);
    g_win.SetSecurityInfo = win_faults::SetSecurityInfo;
    g_win.GetSecurityInfo = win_faults::GetSecurityInfo;
    g_win.GetFileInformationByHandleEx =
        win_faults::GetFileInformationByHandleEx;
    g_win.GetFileInformationByHandle = win_faults::GetFileInformationByHandle;
    if (c.call) {
      EXPECT_GE(g_faults.struck(), 1) << "Windows' answer was not asked for";
    }
    EXPECT_EQ("new text", Slurp(page));
    EXPECT_EQ(id, FileIndex(page)) << "replaced, not rewritten in place";
    if (c.kind == kLink) {
      EXPECT_EQ("new text", Slurp(link)) << "its other name kept the old";
    }
  }
}

}  // namespace
