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
  // A missing file is made empty first, then written as any page is; one
  // that appears meanwhile, another program's, is written all the same.
  // The empty file goes again when the write fails, so that a failure
  // leaves the name as it found it.
  FileId made;
  OpResult r = fs.CreateIfMissing(Path, &made);
  std::unique_ptr<PageOps> page = fs.NewPage();
  Text old;
  if (r.done())
    r = OpenPage(*page, Path, nullptr);
  if (r.done())
    r = page->Read(old, kMaxTextSize);
  if (r.done())
    r = WritePage(*page, old, Content);
  page.reset();  // its turn and its handle let go of, before the removal
  if (!r.done() && made.known())
    fs.RemoveMade(Path, made);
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
