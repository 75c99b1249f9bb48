// The new file of a replacement, and the signal handler that removes it
// when a signal ends the run before it has taken the page's place. One new
// file exists at a time.
#ifndef PLEXA_APP_FILE_POSIX_NEW_FILE_H_
#define PLEXA_APP_FILE_POSIX_NEW_FILE_H_

#include <sys/types.h>

#include <cstdint>

#include "app/file/temp_name.h"
#include "blocks/blocks.h"

// Makes a new file with `mode` in the folder `folder`, named after the page
// `name` with numbers from `numbers`, and registers it with the signal
// handler, which it installs the first time. A name that is taken,
// whatever it holds, is passed over (never followed: O_EXCL), and
// `numbers` is seeded anew from the system. Returns the descriptor, or -1
// with errno set.
int CreateNewFile(int folder, const Text& name, mode_t mode,
                  TemporaryNumbers* numbers);

// Puts the new file in the place of `name` in its folder; without
// `replace`, only where no file has that name. False with errno set.
bool RenameNewFile(const Text& name, bool replace);

// Removes the new file, if there is one; errno is kept.
void DropNewFile();

#endif  // PLEXA_APP_FILE_POSIX_NEW_FILE_H_
