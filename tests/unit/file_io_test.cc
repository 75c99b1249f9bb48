#include "app/file/file_io.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <thread>
#endif

#include <gtest/gtest.h>

#include "temp_folder.h"

namespace {

using std::string_literals::operator""s;
namespace fs = std::filesystem;

// What `content` looks like in a file: on Windows, files are text streams
// whose line feeds are written as carriage return and line feed pairs.
Text OnDisk(const Text& content) {
#ifdef _WIN32
  Text out;
  for (char ch : content) {
    if (ch == '\n')
      out += '\r';
    out += ch;
  }
  return out;
#else
  return content;
#endif
}

class FileIoTest : public TempFolderTest {};

TEST_F(FileIoTest, EveryByteGoesOutAndComesBack) {
  Text all_bytes;
  for (int k = 0; k < 256; ++k) all_bytes += char(k);
  Text large;
  for (unsigned k = 0; k < 300000; ++k) large += char((k * 7919u) >> 3);
  const Text cases[] = {
      "",
      "a",
      "\0"s,
      "head\0tail\0"s,
      "line\r\nline\rline\n",
      "\xef\xbb\xbf<p>\x1a\xff</p>",
      all_bytes,
      large,
  };
  for (const Text& content : cases) {
    SCOPED_TRACE(content.size());
    Text path = Path("f.html");
    ASSERT_EQ(0, WriteWholeFile(path, content));
    EXPECT_EQ(OnDisk(content), Slurp(path));
    Text back = "stale";
    ASSERT_EQ(0, ReadWholeFile(path, back));
    EXPECT_EQ(content, back);
  }
}

TEST_F(FileIoTest, WriteReplacesALongerFile) {
  Put(Path("f"), "a much longer old content");
  ASSERT_EQ(0, WriteWholeFile(Path("f"), "new"));
  EXPECT_EQ("new", Slurp(Path("f")));
}

TEST_F(FileIoTest, UnreadableFilesLeaveContentAlone) {
  Put(Path("eleven"), "0123456789A");
  Put(Path("ten"), "0123456789");
  fs::create_directory(Path("folder"));
  struct Case {
    const char* what;
    Text path;
    size_t limit;
    int status;
  } cases[] = {
      {"missing", Path("missing"), kMaxTextSize, -1},
      {"folder", Path("folder"), kMaxTextSize, -1},
      {"folder with a slash", Path("folder/"), kMaxTextSize, -1},
      {"over the limit", Path("eleven"), 10, -1},
      {"at the limit", Path("ten"), 10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Text content = "untouched";
    EXPECT_EQ(c.status, ReadWholeFile(c.path, content, c.limit));
    if (c.status != 0) {
      EXPECT_EQ("untouched", content);
    }
  }
}

#if SIZE_MAX > 0xFFFFFFFFu
// Limits of 4 GiB and more, which only a 64-bit size can hold. A file
// longer than any read buffer is refused before a byte of it is read; the
// long one here is sparse, so it costs no room on disk.
TEST_F(FileIoTest, LimitsAbove4GiBAreNotCut) {
  const size_t kGiB = size_t(1) << 30;
  Put(Path("small"), "0123456789abcdef");
  Put(Path("long"), "0123456789abcdef");
  fs::resize_file(Path("long"), 4 * kGiB + 16);
  struct Case {
    const char* what;
    Text path;
    size_t limit;
    int status;
    Text content;
  } cases[] = {
      {"small, 5 GiB", Path("small"), 5 * kGiB, 0, "0123456789abcdef"},
      {"small, no limit", Path("small"), SIZE_MAX, 0, "0123456789abcdef"},
      {"4 GiB and 16 bytes, 8 GiB", Path("long"), 8 * kGiB, -1, "untouched"},
      {"4 GiB and 16 bytes, no limit", Path("long"), SIZE_MAX, -1, "untouched"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Text content = "untouched";
    Cause why;
    EXPECT_EQ(c.status,
              ReadWholeFile(*RealFileSystem(), c.path, content, &why, c.limit));
    EXPECT_EQ(c.content, content);
    if (c.status != 0) {
#ifdef _WIN32
      EXPECT_EQ(ERROR_FILE_TOO_LARGE, DWORD(why.error));
#else
      EXPECT_EQ(EFBIG, why.error);
#endif
    }
  }
}
#endif  // SIZE_MAX > 0xFFFFFFFFu

#ifndef _WIN32
// Feeds `content` to a FIFO from another thread while it is read.
int ReadThroughFifo(const Text& fifo, const Text& content, size_t limit,
                    Text* read) {
  EXPECT_EQ(0, mkfifo(fifo.c_str(), 0600));
  std::thread writer([&] {
    FILE* out = std::fopen(fifo.c_str(), "wb");
    // The reader may give up early; a broken pipe is expected then.
    std::fwrite(content.data(), 1, content.size(), out);
    std::fclose(out);
  });
  int status = ReadWholeFile(fifo, *read, limit);
  writer.join();
  unlink(fifo.c_str());
  return status;
}

TEST_F(FileIoTest, PipeIsReadToItsEnd) {
  signal(SIGPIPE, SIG_IGN);
  Text content;
  for (int k = 0; k < 200000; ++k)
    content += char(k % 251);  // zero bytes included
  Text read;
  ASSERT_EQ(0, ReadThroughFifo(Path("fifo"), content, kMaxTextSize, &read));
  EXPECT_EQ(content, read);

  read = "untouched";
  EXPECT_EQ(-1, ReadThroughFifo(Path("fifo"), content, 100000, &read));
  EXPECT_EQ("untouched", read);
}

#endif  // _WIN32

TEST_F(FileIoTest, FailedWritesAreReported) {
  EXPECT_EQ(-1, WriteWholeFile(Path("no/such/folder/f"), "x"));
  EXPECT_EQ(-1, WriteWholeFile(dir_, "x"));
}

}  // namespace
