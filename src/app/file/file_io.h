// Moving a whole file into memory and back, by its path.
#ifndef PLEXA_APP_FILE_FILE_IO_H_
#define PLEXA_APP_FILE_FILE_IO_H_

#include <cstddef>

#include "app/file/page_ops.h"

// Reads every byte of the file at `Path` into `Content` through `fs`, as
// FileSystem::ReadFile. Returns 0, or -1 with `Content` untouched and the
// cause in `*Why` when given.
int ReadWholeFile(FileSystem& fs, const Text& Path, Text& Content,
                  Cause* Why = nullptr, size_t Limit = kMaxTextSize,
                  bool* Stream = nullptr);

// Opens the file at `Path` as a page, made empty first where it is missing
// (FileSystem::CreateIfMissing), and replaces its content with `Content`,
// as WritePage. Returns 0, or -1 with the file as it was (missing, where it
// was) and the cause in `*Why` when given.
int WriteWholeFile(FileSystem& fs, const Text& Path, const Text& Content,
                   Cause* Why = nullptr);

// The same on this platform's own file system.
int ReadWholeFile(const Text& Path, Text& Content, size_t Limit = kMaxTextSize);
int WriteWholeFile(const Text& Path, const Text& Content);

#endif  // PLEXA_APP_FILE_FILE_IO_H_
