// Whole-file transfer through C streams: unlike iostreams they tell a read
// error from the end of the file, and a failed write or close from success.
#include "app/file_io.h"

#include <sys/stat.h>

#include <cstdio>

#include "buffer/anew.h"

namespace {

// Closes the stream when it goes out of scope, on every path.
class FileCloser {
 public:
  explicit FileCloser(FILE* file) : file_(file) {}
  ~FileCloser() {
    if (file_)
      std::fclose(file_);
  }
  // Closes now and says whether everything written reached the file.
  bool Close() {
    FILE* file = file_;
    file_ = nullptr;
    return std::fclose(file) == 0;
  }

 private:
  FILE* file_;
};

bool IsFolder(FILE* file) {
  struct stat st;
  return fstat(fileno(file), &st) == 0 && S_ISDIR(st.st_mode);
}

// The file's length found by seeking, or -1 when it cannot be sought
// (a pipe). Leaves the stream at its start.
long long SeekLength(FILE* file) {
  if (fseeko(file, 0, SEEK_END) != 0)
    return -1;
  long long length = ftello(file);
  if (fseeko(file, 0, SEEK_SET) != 0)
    return -1;
  return length;
}

// Reads to the end of `file` into `ibuf`, growing it as needed, and sets
// `*size` to the number of bytes read. False on a read error or when the
// file holds more than `limit` bytes.
bool ReadToEnd(FILE* file, size_t hint, size_t limit, ANew<char, 1>& ibuf,
               size_t* size) {
  // One byte more than the expected length, so that a file that grew since
  // it was measured is noticed and read on rather than cut.
  size_t capacity = (hint > 0 ? hint : 4095);
  capacity = (capacity < limit ? capacity : limit) + 1;
  ibuf.ChangeSize(static_cast<unsigned int>(capacity), 0);
  size_t n = 0;
  for (;;) {
    n += std::fread(ibuf.Data() + n, 1, capacity - n, file);
    if (n < capacity) {
      if (std::ferror(file))
        return false;
      *size = n;
      return true;
    }
    if (capacity > limit)
      return false;
    capacity = capacity > limit / 2 ? limit + 1 : capacity * 2;
    ibuf.ChangeSize(static_cast<unsigned int>(capacity), 1);
  }
}

}  // namespace

int ReadWholeFile(const Text& Path, Text& Content, size_t Limit) {
  FILE* file = std::fopen(Path.c_str(), "rb");
  if (!file)
    return -1;
  FileCloser closer(file);
  if (IsFolder(file))
    return -1;
  long long length = SeekLength(file);
  if (length > static_cast<long long>(Limit))
    return -1;
  if (length < 0) {
    // Not seekable; nothing was consumed by the failed seek.
    length = 0;
  }
  // The buffer lives only for this read; any failure to get it (ANew's own
  // message, or the allocator's) means the file cannot be held.
  try {
    ANew<char, 1> ibuf;
    size_t size = 0;
    if (!ReadToEnd(file, static_cast<size_t>(length), Limit, ibuf, &size))
      return -1;
    Content.assign(ibuf.Data(), size);
  } catch (...) {
    return -1;
  }
  return 0;
}

int WriteWholeFile(const Text& Path, const Text& Content) {
  FILE* file = std::fopen(Path.c_str(), "wb");
  if (!file)
    return -1;
  FileCloser closer(file);
  if (std::fwrite(Content.data(), 1, Content.size(), file) != Content.size())
    return -1;
  return closer.Close() ? 0 : -1;
}
