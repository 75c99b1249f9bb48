// Moving a whole file into memory and back.
#ifndef PLEXA_APP_FILE_IO_H_
#define PLEXA_APP_FILE_IO_H_

#include <cstddef>

#include "blocks/blocks.h"

// Reads every byte of the file at `Path` into `Content`, zero bytes and
// carriage returns included. On Windows the file is a text stream: each
// carriage return and line feed pair is read as a line feed, and every other
// byte, Ctrl-Z included, as it is. Files whose length cannot be found by
// seeking (pipes) are read to their end. Returns 0, or -1 with `Content` untouched
// when the file cannot be opened or read, is a folder, or holds more than
// `Limit` bytes.
int ReadWholeFile(const Text& Path, Text& Content,
                  size_t Limit = kMaxTextSize);

// Replaces the file at `Path` with one holding `Content`, creating it if
// need be: the text goes to a new file in the same folder, which takes the
// old one's place in one rename, keeping its permission bits (and its owner
// and group where this process may set them). Whatever happens meanwhile,
// the file holds its old text or its new text, complete. A link is followed
// and the file it leads to replaced; a file with several names gets a new
// one under this name only. Where no new file can be made in the folder, a
// file that may be written is rewritten in place instead. On Windows every
// line feed is written as a carriage return and line feed pair, and a file
// that another program holds open against replacement is rewritten in
// place. Returns 0, or -1 with the file as it was when it may not be
// written or anything fails.
int WriteWholeFile(const Text& Path, const Text& Content);

// Makes Ctrl-C, SIGTERM, SIGHUP and SIGQUIT (on Windows, the console's
// Ctrl-C and Ctrl-Break) remove the new file of a replacement under way
// before the process ends. Call once, early.
void RemoveTemporaryFileOnInterrupt();

#endif  // PLEXA_APP_FILE_IO_H_
