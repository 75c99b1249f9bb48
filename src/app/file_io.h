// Moving a whole file into memory and back.
#ifndef PLEXA_APP_FILE_IO_H_
#define PLEXA_APP_FILE_IO_H_

#include <cstddef>
#include <memory>

#include "blocks/blocks.h"

// Reads every byte of the file at `Path` into `Content`, zero bytes and
// carriage returns included. On Windows the file is a text stream: each
// carriage return and line feed pair is read as a line feed, and every other
// byte, Ctrl-Z included, as it is. Files whose length cannot be found in
// advance (pipes, devices) are read to their end. Returns 0, or -1 with
// `Content` untouched when the file cannot be opened or read, is a folder,
// or holds more than `Limit` bytes. `Stream`, when given, is set to true
// when the file is not one on disk (a pipe, a device), which gives its
// content only once.
int ReadWholeFile(const Text& Path, Text& Content,
                  size_t Limit = kMaxTextSize, bool* Stream = nullptr);

// Reads standard input to its end into `Content`, as ReadWholeFile.
int ReadStandardInput(Text& Content, size_t Limit = kMaxTextSize);

// A page opened for one update. The file that is read is the one that is
// written: the page is found once, through the links on its way as they are
// when it is opened, and held by a descriptor; a name that no longer holds
// that file when the new text is ready is left alone. On POSIX systems,
// while a page is open, other runs of the tool that open the same file
// wait for it.
class Page {
 public:
  Page();
  ~Page();
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  // Opens the page at `Path`. Returns -1 when it cannot be opened for
  // reading, or is not a regular file or a device (a folder, a named pipe
  // or a socket). With `MayBeAbsent`, a missing file in an existing folder
  // opens as an empty page that writing creates.
  int Open(const Text& Path, bool MayBeAbsent = false);

  // True when this process may write the page (its permissions, attributes
  // and file system allow it), whether or not it is ever written.
  bool MayWrite();

  // True when a write failed because the name no longer held the file that
  // was read: another program replaced it meanwhile.
  bool Moved() const;

  // Opens again what the page's name, in the folder Open found, holds now,
  // for another try after Moved(). A link found there is not followed.
  int Reopen();

  struct State;  // the platform's own

 private:
  std::unique_ptr<State> state_;
  friend int ReadWholeFile(Page& page, Text& Content, size_t Limit);
  friend int WriteWholeFile(Page& page, const Text& Content);
};

// Reads the open page into `Content`, as ReadWholeFile above.
int ReadWholeFile(Page& page, Text& Content, size_t Limit = kMaxTextSize);

// Replaces the open page's content with `Content`, keeping everything else
// about the file: its owner, group, permission bits, access control list
// and extended attributes. The text goes to a new file in the page's
// folder, which takes the page's place in one rename: whatever happens
// meanwhile, the page holds its old text or its new text, complete. Where
// that new file cannot be made or cannot be given all the page's rights,
// or the folder refuses the rename, a page that may be written is rewritten
// in place instead, after room for its new length is taken. A device is
// written to, not replaced. On Windows every line feed is written as a
// carriage return and line feed pair. Returns 0, or -1 with the page as it
// was when it may not be written or anything fails.
int WriteWholeFile(Page& page, const Text& Content);

// Opens the file at `Path` as a page (creating it if it is missing) and
// writes `Content` over it, as above.
int WriteWholeFile(const Text& Path, const Text& Content);

// Makes every signal that would end the process (on Windows, the console's
// Ctrl-C and Ctrl-Break) remove the new file of a replacement under way
// first, and makes a write past a file-size limit fail instead of ending
// the process. Call once, early.
void RemoveTemporaryFileOnInterrupt();

#endif  // PLEXA_APP_FILE_IO_H_
