// The loop that reads a whole file into a guarded buffer, shared by the
// platforms' file transfer.
#ifndef PLEXA_APP_FILE_READ_LOOP_H_
#define PLEXA_APP_FILE_READ_LOOP_H_

#include <cstddef>

#include "buffer/anew.h"

// The most bytes one read buffer holds: ANew counts its elements in 32
// bits and keeps room for its canaries beside them.
const size_t kMaxReadBuffer = 0xFFFF0000u;

// Reads to the end with `read(into, n)`, which returns the number of bytes
// read, 0 at the end, or a negative number on an error, into `ibuf`, growing
// it as needed; sets `*size` to the number of bytes read. False on a read
// error or when there are more than `limit` bytes. `hint` is the expected
// length (0 when unknown). With `short_is_end` (a file on disk, which gives
// less than asked only at its end, or when a signal cuts a read short) a
// short read that has reached `hint` ends the file, which spares the read
// that would only find the end. A file longer than a buffer can hold fails
// like one past `limit`, whatever `limit` is. ANew raises when a buffer
// cannot be had.
template <typename Read>
bool ReadToEnd(Read read, size_t hint, bool short_is_end, size_t limit,
               ANew<char, 1>& ibuf, size_t* size) {
  // Sizes stay in size_t: the buffer's own count is only ever given one
  // that fits it, as no capacity exceeds kMaxReadBuffer.
  if (limit > kMaxReadBuffer - 1)
    limit = kMaxReadBuffer - 1;
  if (hint > limit)
    return false;
  // One byte more than the expected length, so that a file that grew since
  // it was measured is noticed and read on rather than cut.
  size_t capacity = (hint > 0 ? hint : 4095);
  capacity = (capacity < limit ? capacity : limit) + 1;
  ibuf.ChangeSize(static_cast<unsigned int>(capacity), 0);
  size_t n = 0;
  for (;;) {
    while (n < capacity) {
      // A system's read gives at most about 2 GiB at a time, whatever the
      // file holds, so a short read only ends the file below that.
      size_t want =
          capacity - n < (size_t(1) << 30) ? capacity - n : size_t(1) << 30;
      long got = read(ibuf.Data() + n, want);
      if (got < 0)
        return false;
      if (got == 0) {
        *size = n;
        return true;
      }
      n += size_t(got);
      // A read that a signal cut short gives less before the end: only one
      // that has reached the expected length ends the file.
      if (short_is_end && size_t(got) < want && n >= hint) {
        *size = n;
        return true;
      }
    }
    if (capacity > limit)
      return false;
    capacity = capacity > limit / 2 ? limit + 1 : capacity * 2;
    ibuf.ChangeSize(static_cast<unsigned int>(capacity), 1);
  }
}

#endif  // PLEXA_APP_FILE_READ_LOOP_H_
