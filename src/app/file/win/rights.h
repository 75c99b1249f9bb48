// What a page has on Windows that its new file must be given before it
// takes the page's place: who may use it (its owner, group and access
// list, with the list's inheritance), the attributes a user sets, and its
// creation time; and what no new file can be given.
#ifndef PLEXA_APP_FILE_WIN_RIGHTS_H_
#define PLEXA_APP_FILE_WIN_RIGHTS_H_

#include <windows.h>

#include <string>

#include "app/file/page_ops.h"
#include "app/file/win/handle.h"

// kDone when the page open on `page`, at the full path `path`, in the
// state `state`, may be replaced by a new file that keeps all it has;
// kRefused (the step kGiveRights) when it has what no new file can be
// given: another name (a hard link), encryption, an alternate data
// stream, or a program that holds it without sharing its deletion, which
// no rename may replace.
OpResult CanGiveAll(HANDLE page, const std::wstring& path,
                    const FileState& state);

// Gives the new file open on `fresh` (with READ_CONTROL, WRITE_DAC and
// FILE_WRITE_ATTRIBUTES; WRITE_OWNER where its owner or group must change)
// the owner, group and access list of the page open on `page`, its list
// protected from inheritance or not as the page's, its hidden, system and
// not-indexed attributes and its creation time; then reads them back from
// the new file. kDone when it has them (a creation time the file system
// does not keep aside); kRefused (kGiveRights) when not.
OpResult GiveAll(HANDLE page, HANDLE fresh);

#endif  // PLEXA_APP_FILE_WIN_RIGHTS_H_
