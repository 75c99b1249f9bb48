// Moving a whole file into memory and back.
#ifndef PLEXA_APP_FILE_IO_H_
#define PLEXA_APP_FILE_IO_H_

#include <cstddef>

#include "blocks/blocks.h"

// Reads every byte of the file at `Path` into `Content`, zero bytes and
// carriage returns included. Files whose length cannot be found by seeking
// (pipes) are read to their end. Returns 0, or -1 with `Content` untouched
// when the file cannot be opened or read, is a folder, or holds more than
// `Limit` bytes.
int ReadWholeFile(const Text& Path, Text& Content,
                  size_t Limit = kMaxTextSize);

// Replaces the content of the file at `Path` with `Content`, creating the
// file if need be. Returns 0, or -1 when the file cannot be opened, or a
// write or the close fails.
int WriteWholeFile(const Text& Path, const Text& Content);

#endif  // PLEXA_APP_FILE_IO_H_
