// The least a crash-safe rewrite of a page must do: open it, read it to the
// end into one buffer reused for every page, make a new file beside it,
// write the same bytes, close both, and rename the new file over the page.
// No stdio, no seeks, no buffer filled with zeros first. The floor against
// which a whole run of plexa is measured.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
  size_t cap = 1 << 16;
  char* buf = static_cast<char*>(malloc(cap));
  char tmp[4096];
  if (!buf)
    return 1;
  for (int k = 1; k < argc; ++k) {
    const char* path = argv[k];
    int in = open(path, O_RDONLY | O_CLOEXEC);
    if (in < 0)
      return 1;
    size_t n = 0;
    for (;;) {
      if (n == cap) {
        cap *= 2;
        buf = static_cast<char*>(realloc(buf, cap));
        if (!buf)
          return 1;
      }
      ssize_t got = read(in, buf + n, cap - n);
      if (got < 0)
        return 1;
      if (got == 0)
        break;
      n += size_t(got);
    }
    size_t len = strlen(path);
    if (len + 5 > sizeof tmp)
      return 1;
    memcpy(tmp, path, len);
    memcpy(tmp + len, ".tmp", 5);
    int out = open(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0)
      return 1;
    for (size_t done = 0; done < n;) {
      ssize_t put = write(out, buf + done, n - done);
      if (put <= 0)
        return 1;
      done += size_t(put);
    }
    if (close(out) != 0 || close(in) != 0 || rename(tmp, path) != 0)
      return 1;
  }
  free(buf);
  return 0;
}
