// How a page is written: the one decision, shared by every platform.
#ifndef PLEXA_APP_FILE_WRITE_POLICY_H_
#define PLEXA_APP_FILE_WRITE_POLICY_H_

#include "app/file/page_ops.h"

// Replaces the open page's content with `content`, keeping everything else
// about the file. The text goes to a new file beside the page, which takes
// its place in one rename, so that whatever happens meanwhile the page
// holds its old text or its new text, complete. Where a new file cannot be
// made or given all the page's rights, or the folder refuses the rename,
// the page is rewritten in place instead. A device is written to, never
// replaced; an absent page is created. Returns kDone; kMoved when another
// program put another file under the page's name since it was read (the
// caller may read it again); kFailed with the cause otherwise. On every
// outcome but kDone the page is as it was and no new file is left.
OpResult WritePage(PageOps& page, const Text& content);

// Whether a page that needs no change could have been written: kDone, or
// kFailed with the cause. The report does not depend on the page's text.
OpResult CheckWritable(PageOps& page);

#endif  // PLEXA_APP_FILE_WRITE_POLICY_H_
