#include "app/file/file_io.h"

#include "app/file/write_policy.h"

int ReadWholeFile(FileSystem& fs, const Text& Path, Text& Content, Cause* Why,
                  size_t Limit, bool* Stream) {
  OpResult r = fs.ReadFile(Path, Content, Limit, Stream, nullptr);
  if (Why)
    *Why = r.cause;
  return r.done() ? 0 : -1;
}

int WriteWholeFile(FileSystem& fs, const Text& Path, const Text& Content,
                   Cause* Why) {
  std::unique_ptr<PageOps> page = fs.NewPage();
  Text old;
  OpResult r = OpenPage(*page, Path, true, nullptr);
  if (r.done())
    r = page->Read(old, kMaxTextSize);
  if (r.done())
    r = WritePage(*page, old, Content);
  if (Why)
    *Why = r.cause;
  return r.done() ? 0 : -1;
}

int ReadWholeFile(const Text& Path, Text& Content, size_t Limit) {
  return ReadWholeFile(*RealFileSystem(), Path, Content, nullptr, Limit);
}

int WriteWholeFile(const Text& Path, const Text& Content) {
  return WriteWholeFile(*RealFileSystem(), Path, Content);
}
