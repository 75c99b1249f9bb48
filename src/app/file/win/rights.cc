// A page replaced by a new file must lose nothing that the user, or an
// administrator, gave it. What a new file can be given is given before a
// byte of the page is written to it, and read back from the file itself,
// not assumed from the calls' success: what Windows returns is what the
// file system kept. Whatever cannot be given leaves the page to be
// rewritten in place, which keeps all of it.
//
// The owner and the group are set only where the new file's differ from
// the page's: setting them takes WRITE_OWNER, which a folder need not give
// the maker of a file, and another user as owner takes a privilege. The
// access list is set with the page's protection from inheritance: an
// unprotected list gets from the folder what the page got from it
// (SetSecurityInfo), so a page whose inherited entries no longer match its
// folder's reads back otherwise, and is rewritten in place.
#include "app/file/win/rights.h"

#include <cstring>

#include "app/file/steps.h"

namespace {

const SECURITY_INFORMATION kWho = OWNER_SECURITY_INFORMATION |
                                  GROUP_SECURITY_INFORMATION |
                                  DACL_SECURITY_INFORMATION;

// The attributes a user sets that a new file is given. Archive is set, as
// on every file that changed; read-only pages are not written at all.
const DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                    FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// A file's owner, group and access list, freed with it.
struct Security {
  PSID owner = nullptr;
  PSID group = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  Security() = default;
  Security(const Security&) = delete;
  Security& operator=(const Security&) = delete;
  ~Security() {
    if (sd)
      LocalFree(sd);
  }
  // ERROR_SUCCESS, or the error.
  DWORD Read(HANDLE h) {
    return g_win.GetSecurityInfo(h, SE_FILE_OBJECT, kWho, &owner, &group, &dacl,
                                 nullptr, &sd);
  }
  bool Protected() const {
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    return GetSecurityDescriptorControl(sd, &control, &revision) &&
           (control & SE_DACL_PROTECTED);
  }
};

bool SameSid(PSID a, PSID b) {
  return (!a && !b) || (a && b && EqualSid(a, b));
}

// Entry by entry: an access list may have room to spare.
bool SameAcl(PACL a, PACL b) {
  if (!a || !b)
    return a == b;
  if (a->AceCount != b->AceCount)
    return false;
  for (DWORD k = 0; k < a->AceCount; ++k) {
    void* x = nullptr;
    void* y = nullptr;
    if (!GetAce(a, k, &x) || !GetAce(b, k, &y))
      return false;
    const ACE_HEADER* hx = static_cast<const ACE_HEADER*>(x);
    const ACE_HEADER* hy = static_cast<const ACE_HEADER*>(y);
    if (hx->AceSize != hy->AceSize || std::memcmp(x, y, hx->AceSize) != 0)
      return false;
  }
  return true;
}

OpResult Refusal(DWORD error, const char* call) {
  return OpResult::Make(Outcome::kRefused, int(error), kGiveRights, call);
}

// Whether the page has a stream besides its data. A file system that
// lists no streams (FAT, many shares) has none.
OpResult NoOtherStream(HANDLE page) {
  alignas(8) char buf[4096];
  if (!g_win.GetFileInformationByHandleEx(page, FileStreamInfo, buf,
                                          sizeof buf)) {
    DWORD error = GetLastError();
    if (error == ERROR_INVALID_FUNCTION || error == ERROR_INVALID_PARAMETER ||
        error == ERROR_NOT_SUPPORTED || error == ERROR_HANDLE_EOF)
      return OpResult::Done();
    return Refusal(error, "GetFileInformationByHandleEx");
  }
  const FILE_STREAM_INFO* first = reinterpret_cast<FILE_STREAM_INFO*>(buf);
  static const wchar_t kData[] = L"::$DATA";
  if (first->NextEntryOffset != 0 ||
      first->StreamNameLength != sizeof kData - sizeof(wchar_t) ||
      std::memcmp(first->StreamName, kData, sizeof kData - sizeof(wchar_t)))
    return Refusal(0, nullptr);
  return OpResult::Done();
}

}  // namespace

OpResult CanGiveAll(HANDLE page, const std::wstring& path,
                    const FileState& state) {
  // Another name would keep the old text; an encrypted page's key is its
  // owner's, and a new file would be made without it.
  if (state.links > 1 || (state.attributes & FILE_ATTRIBUTE_ENCRYPTED))
    return Refusal(0, nullptr);
  OpResult r = NoOtherStream(page);
  if (!r.done())
    return r;
  // A rename replaces only a file that every program holding it shares for
  // deletion, and that this user may delete.
  Handle probe(g_win.CreateFileW(path.c_str(), DELETE, kShareAll, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                                 nullptr));
  if (!probe.ok())
    return Refusal(GetLastError(), "CreateFileW");
  return OpResult::Done();
}

OpResult GiveAll(HANDLE page, HANDLE fresh) {
  Security had, made;
  DWORD error = had.Read(page);
  if (error == ERROR_SUCCESS)
    error = made.Read(fresh);
  if (error != ERROR_SUCCESS)
    return Refusal(error, "GetSecurityInfo");
  SECURITY_INFORMATION what =
      DACL_SECURITY_INFORMATION |
      (had.Protected() ? PROTECTED_DACL_SECURITY_INFORMATION
                       : UNPROTECTED_DACL_SECURITY_INFORMATION);
  if (!SameSid(had.owner, made.owner))
    what |= OWNER_SECURITY_INFORMATION;
  if (!SameSid(had.group, made.group))
    what |= GROUP_SECURITY_INFORMATION;
  error = g_win.SetSecurityInfo(fresh, SE_FILE_OBJECT, what, had.owner,
                                had.group, had.dacl, nullptr);
  if (error != ERROR_SUCCESS)
    return Refusal(error, "SetSecurityInfo");

  FILE_BASIC_INFO basic = {};
  if (!g_win.GetFileInformationByHandleEx(page, FileBasicInfo, &basic,
                                          sizeof basic))
    return Refusal(GetLastError(), "GetFileInformationByHandleEx");
  FILE_BASIC_INFO give = {};  // times of 0 are left as they are
  give.CreationTime = basic.CreationTime;
  give.FileAttributes = (basic.FileAttributes & kKept) | FILE_ATTRIBUTE_ARCHIVE;
  if (!g_win.SetFileInformationByHandle(fresh, FileBasicInfo, &give,
                                        sizeof give))
    return Refusal(GetLastError(), "SetFileInformationByHandle");

  // Read back. A file system that keeps no creation time a program may set
  // (wine's, on a Linux file system) gives the new file its own: nothing
  // there keeps the page's either, rewritten or not.
  Security back;
  FILE_BASIC_INFO now = {};
  error = back.Read(fresh);
  if (error != ERROR_SUCCESS)
    return Refusal(error, "GetSecurityInfo");
  if (!g_win.GetFileInformationByHandleEx(fresh, FileBasicInfo, &now,
                                          sizeof now))
    return Refusal(GetLastError(), "GetFileInformationByHandleEx");
  if (!SameSid(back.owner, had.owner) || !SameSid(back.group, had.group) ||
      !SameAcl(back.dacl, had.dacl) || back.Protected() != had.Protected() ||
      (now.FileAttributes & kKept) != (basic.FileAttributes & kKept))
    return Refusal(0, nullptr);
  return OpResult::Done();
}
