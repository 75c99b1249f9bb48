// Every word the file layer says to the user, each written once for every
// platform: a failed step, the note beside it, what stays beside a page.
// The report on standard error names the step, then the system call that
// failed and the system's own words ("cannot make a new file beside it:
// openat: Read-only file system").
#ifndef PLEXA_APP_FILE_STEPS_H_
#define PLEXA_APP_FILE_STEPS_H_

// Where nothing else can be said: a failure without words, and the
// system's error number where it has no message for it ("error 1392").
inline const char kNoWords[] = "failed";
inline const char kErrorNumber[] = "error ";

// Opening and reading.
inline const char kFolderNoPage[] = "a folder is no page";
inline const char kDeviceNoPage[] = "a device is no page";
inline const char kPipeNoPage[] = "a named pipe is no page";
inline const char kSocketNoPage[] = "a socket is no page";
inline const char kReplaced[] = "another program replaced it";
inline const char kNoMatch[] = "no file matches";  // a pattern (Windows)
// The input, on Windows.
inline const char kIsFolder[] = "it is a folder";
inline const char kNoStandardInput[] = "no standard input";
// Told once per file system, where the page's lock could not be taken.
inline const char kNoTurns[] =
    "its file system takes no locks: runs on it do not take turns";

// How long a run waits for a page's turn, in seconds: one number for the
// wait (kTurnWaitSeconds) and for the words that tell of it.
#define PLEXA_TURN_WAIT_SECONDS 5
#define PLEXA_WORDS_OF(number) #number
#define PLEXA_WORDS(number) PLEXA_WORDS_OF(number)
inline constexpr int kTurnWaitSeconds = PLEXA_TURN_WAIT_SECONDS;
// Another run held the page's turn past the wait.
inline const char kNoTurn[] =
    "another program held it past the wait of " PLEXA_WORDS(
        PLEXA_TURN_WAIT_SECONDS) " seconds; left unchanged";
// Another program kept the page open for writing past the turn's wait.
inline const char kStillWritten[] =
    "another program is writing it, past the wait of " PLEXA_WORDS(
        PLEXA_TURN_WAIT_SECONDS) " seconds";
inline const char kLeftUnchanged[] = "left unchanged";
// The look for another program writing the page could not be undone.
inline const char kLease[] = "cannot let go of its lease";

// Asking whether the page may be written, and how.
inline const char kMarkedReadOnly[] = "it is marked read-only";  // Windows
// Why a page is rewritten in place rather than replaced (POSIX).
inline const char kFolderAppendOnly[] = "its folder is append-only";
inline const char kOtherOwner[] = "another user owns it";
inline const char kGiveCapabilities[] =
    "cannot give a new file its file capabilities";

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
// Followed by the names beside the page that keep its old text, its new
// text, or both (Windows).
inline const char kOldKeptIn[] = "its old text is kept in ";
inline const char kNewKeptToo[] = ", its new text in ";
inline const char kNewKeptIn[] = "its new text is kept in ";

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
// A page not rewritten, since the write would take what cannot be given
// back.
inline const char kWouldDropSetId[] = "writing it would drop its set-id bits";
inline const char kReadCapabilities[] = "cannot read its file capabilities";
inline const char kWouldDropCapabilities[] =
    "writing it would drop its file capabilities";
// Notes to a failed rewrite: what the kernel took and could not be given
// back.
inline const char kCapabilitiesNotBack[] =
    "its file capabilities could not be put back";
inline const char kSetIdNotBack[] = "its set-id bits could not be put back";
inline const char kNeitherBack[] =
    "its set-id bits and file capabilities could not be put back";

#endif  // PLEXA_APP_FILE_STEPS_H_
