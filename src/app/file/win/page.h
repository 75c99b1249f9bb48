// A page on Windows, and what the pages of one run share.
#ifndef PLEXA_APP_FILE_WIN_PAGE_H_
#define PLEXA_APP_FILE_WIN_PAGE_H_

#include <memory>

#include "app/file/page_ops.h"
#include "app/file/temp_name.h"

// What every page of a run shares; owned by the file system object.
struct PageContext {
  explicit PageContext(uint64_t seed) : numbers(seed) {}
  TemporaryNumbers numbers;
};

// A page object of the run `ctx`, not yet open; `ctx` outlives it.
std::unique_ptr<PageOps> NewWindowsPage(PageContext* ctx);

#endif  // PLEXA_APP_FILE_WIN_PAGE_H_
