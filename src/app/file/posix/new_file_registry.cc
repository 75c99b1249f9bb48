// What the signal handler knows of the new file under way. The name is
// copied in only when it fits, so the handler always finds a terminated
// name; fences keep the compiler from moving a store past the flag that
// lets the handler look.
#include "app/file/posix/new_file_registry.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace {

int g_folder = -1;
char g_name[NAME_MAX + 1];
dev_t g_dev = 0;
ino_t g_ino = 0;
volatile sig_atomic_t g_live = 0;
// During an exchange, the page's file as it was read, which then sits at
// the new file's name; removed only while it is that file as read. What
// else may sit there is another program's save, renamed over the page
// just before the exchange: it stays.
ReadFile g_read;
volatile sig_atomic_t g_exchanging = 0;

}  // namespace

bool NameFits(const Text& name) { return name.size() < sizeof g_name; }

bool Publish(int folder, const Text& name, const struct stat& st) {
  if (!NameFits(name))
    return false;
  g_live = 0;
  g_exchanging = 0;
  std::memcpy(g_name, name.c_str(), name.size() + 1);
  g_folder = folder;
  g_dev = st.st_dev;
  g_ino = st.st_ino;
  return true;
}

void Live() {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_live = 1;
}

void PublishReadFile(const ReadFile& read) {
  g_exchanging = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_read = read;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_exchanging = 1;
}

void ForgetReadFile() { g_exchanging = 0; }

void Withdraw() {
  g_live = 0;
  g_exchanging = 0;
}

void RemovePublished() {
  // The system's own calls, never the table's: a test may have swapped the
  // table when the signal comes. The name is removed only while it holds
  // the new file, or the page's file as read: a signal that comes while
  // the file is being named may find the name still free, or taken by
  // another file.
  struct stat st;
  if (g_live && ::fstatat(g_folder, g_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      ((st.st_dev == g_dev && st.st_ino == g_ino) ||
       (g_exchanging && g_read.Is(st))))
    ::unlinkat(g_folder, g_name, 0);
}
