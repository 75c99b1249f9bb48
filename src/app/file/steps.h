// The words for each step of a page's update that can fail, written once
// for every platform: the report on standard error names the step, then
// the system call that failed and the system's own words ("cannot make a
// new file beside it: openat: Read-only file system").
#ifndef PLEXA_APP_FILE_STEPS_H_
#define PLEXA_APP_FILE_STEPS_H_

// Opening and reading.
inline const char kNoFolder[] = "cannot open its folder";
inline const char kFolderNoPage[] = "a folder is no page";
inline const char kDeviceNoPage[] = "a device is no page";
inline const char kPipeNoPage[] = "a named pipe is no page";
inline const char kSocketNoPage[] = "a socket is no page";
inline const char kReplaced[] = "another program replaced it";
// Told once per file system, where the page's lock could not be taken.
inline const char kNoTurns[] =
    "its file system takes no locks: runs on it do not take turns";

// Another program kept the page open for writing past the turn's wait.
inline const char kStillWritten[] =
    "another program is writing it, past the wait of 5 seconds";
inline const char kLeftUnchanged[] = "left unchanged";
// The look for another program writing the page could not be undone.
inline const char kLease[] = "cannot let go of its lease";

// Replacing: the new file beside the page, and its rename.
inline const char kReadAttributes[] = "cannot read its extended attributes";
inline const char kMakeNewFile[] = "cannot make a new file beside it";
inline const char kGiveRights[] = "cannot give the new file the page's rights";
inline const char kWriteNewFile[] = "cannot write the new file beside it";
inline const char kNameNewFile[] = "cannot give the new file a name";
inline const char kPutInPlace[] = "cannot put the new file in its place";
inline const char kGivePrivileges[] =
    "cannot give the new page its set-id bits or file capabilities";
inline const char kDropNewFile[] = "cannot remove the new file beside it";
inline const char kNewFileLeft[] =
    "its new file could not be removed and stays beside it";
// Followed by the name beside the page that holds what the page's name
// held, where an exchange could not put it back.
inline const char kHeldBefore[] = "what its name held before is kept in ";

// Rewriting in place.
inline const char kOpenToWrite[] = "cannot open it for writing";
inline const char kRewrite[] = "cannot rewrite it in place";
inline const char kRewriteOldBack[] =
    "cannot rewrite it in place; its old text is back";
inline const char kRewriteNoOldBack[] =
    "cannot rewrite it in place, nor put its old text back";
inline const char kSetIdBack[] = "cannot give it back its set-id bits";
inline const char kCapabilitiesBack[] =
    "cannot give it back its file capabilities";

#endif  // PLEXA_APP_FILE_STEPS_H_
