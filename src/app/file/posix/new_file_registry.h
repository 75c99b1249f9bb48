// What the signal handler knows of the new file under way, and all it
// knows: the only state of the POSIX file layer outside the objects a run
// owns. Internal to new_file.cc, exchange.cc and signals.cc.
#ifndef PLEXA_APP_FILE_POSIX_NEW_FILE_REGISTRY_H_
#define PLEXA_APP_FILE_POSIX_NEW_FILE_REGISTRY_H_

#include <sys/stat.h>

#include "app/file/posix/new_file.h"
#include "blocks/blocks.h"

// Whether the handler can be told of a file named `name`.
bool NameFits(const Text& name);

// Tells the handler of the file `st`, named `name` in `folder`, not yet
// live. False when the name does not fit.
bool Publish(int folder, const Text& name, const struct stat& st);

// The new file's name and folder are in place: from now on the handler
// removes it.
void Live();

// What the handler knows of the page's file during an exchange
// (exchange.cc): it removes it from the new file's name only while it is
// that file, as read. Cleared by Withdraw.
void PublishReadFile(const ReadFile& read);
// The handler forgets the page's file: the new file's name holds the new
// file again.
void ForgetReadFile();
// The handler forgets the new file, and the page's file.
void Withdraw();

// Removes the new file the handler knows of, if it is live and its name
// holds it (or, during an exchange, the page's file as read). Safe in a
// signal handler.
void RemovePublished();

#endif  // PLEXA_APP_FILE_POSIX_NEW_FILE_REGISTRY_H_
