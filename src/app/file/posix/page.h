// A page on POSIX systems, and what the pages of one run share.
#ifndef PLEXA_APP_FILE_POSIX_PAGE_H_
#define PLEXA_APP_FILE_POSIX_PAGE_H_

#include <memory>

#include "app/file/page_ops.h"
#include "app/file/posix/folder.h"
#include "app/file/posix/rights.h"
#include "app/file/temp_name.h"

// What every page of a run shares; owned by the file system object.
struct PageContext {
  Runner me = Runner::Me();
  FolderCache folders{me.gid};
  TemporaryNumbers numbers;
  bool seeded = false;
};

// A page object of the run `ctx`, not yet open; `ctx` outlives it.
std::unique_ptr<PageOps> NewPosixPage(PageContext* ctx);

#endif  // PLEXA_APP_FILE_POSIX_PAGE_H_
