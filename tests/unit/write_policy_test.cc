// Every branch of the write policy, and the retry when a page moves,
// driven through the fake page operations.
#include "app/file/write_policy.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "app/process.h"
#include "fake_file_system.h"

namespace {

const Outcome kRefused = Outcome::kRefused;
const Outcome kFailed = Outcome::kFailed;
const Outcome kMoved = Outcome::kMoved;
const Outcome kDone = Outcome::kDone;

const char kReplace[] =
    "MayWrite CanReplace CreateNewFile GiveNewFileRights WriteNewFile "
    "CloseNewFile NameHoldsPage PutNewFileInPlace";

TEST(WritePolicyTest, EveryStepEveryOutcome) {
  struct Case {
    const char* op;   // the operation that does not succeed, or ""
    Outcome outcome;  // what it answers
    Outcome result;   // what WritePage answers
    bool written;     // the page holds the new text
    Text calls;
  } cases[] = {
      {"", kDone, kDone, true, kReplace},
      {"MayWrite", kFailed, kFailed, false, "MayWrite"},
      {"CanReplace", kRefused, kDone, true, "MayWrite CanReplace WriteInPlace"},
      {"CanReplace", kFailed, kFailed, false, "MayWrite CanReplace"},
      {"CreateNewFile", kRefused, kDone, true,
       "MayWrite CanReplace CreateNewFile WriteInPlace"},
      {"CreateNewFile", kFailed, kFailed, false,
       "MayWrite CanReplace CreateNewFile"},
      // Who may use the new file is settled before a byte is written.
      {"GiveNewFileRights", kRefused, kDone, true,
       "MayWrite CanReplace CreateNewFile GiveNewFileRights DropNewFile "
       "WriteInPlace"},
      {"GiveNewFileRights", kFailed, kFailed, false,
       "MayWrite CanReplace CreateNewFile GiveNewFileRights DropNewFile"},
      {"WriteNewFile", kFailed, kFailed, false,
       "MayWrite CanReplace CreateNewFile GiveNewFileRights WriteNewFile "
       "DropNewFile"},
      // What the write took (set-id bits, capabilities) cannot be given
      // back to the new file: the page is rewritten in place, which keeps
      // them or fails.
      {"WriteNewFile", kRefused, kDone, true,
       "MayWrite CanReplace CreateNewFile GiveNewFileRights WriteNewFile "
       "DropNewFile WriteInPlace"},
      {"CloseNewFile", kFailed, kFailed, false,
       "MayWrite CanReplace CreateNewFile GiveNewFileRights WriteNewFile "
       "CloseNewFile DropNewFile"},
      {"NameHoldsPage", kMoved, kMoved, false,
       "MayWrite CanReplace CreateNewFile GiveNewFileRights WriteNewFile "
       "CloseNewFile NameHoldsPage DropNewFile"},
      {"NameHoldsPage", kFailed, kFailed, false,
       "MayWrite CanReplace CreateNewFile GiveNewFileRights WriteNewFile "
       "CloseNewFile NameHoldsPage DropNewFile"},
      {"PutNewFileInPlace", kRefused, kDone, true,
       (Text(kReplace) + " DropNewFile WriteInPlace")},
      {"PutNewFileInPlace", kFailed, kFailed, false,
       (Text(kReplace) + " DropNewFile")},
      // In place, after a refusal: the identity check may find the page
      // moved, or the write may fail.
      {"WriteInPlace", kMoved, kMoved, false,
       (Text(kReplace) + " DropNewFile WriteInPlace")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Text(c.op) + " answers " + std::to_string(int(c.outcome)));
    FakeDisk disk;
    disk.page = "OLD";
    // A failure at the in-place write also applies after a refusal.
    if (Text(c.op) == "WriteInPlace")
      disk.inject["PutNewFileInPlace"] = {kRefused};
    if (*c.op)
      disk.inject[c.op] = {c.outcome};
    FakePage page(&disk);
    OpResult r = WritePage(page, disk.page, "NEW");
    EXPECT_EQ(int(c.result), int(r.outcome));
    EXPECT_EQ(c.written ? "NEW" : "OLD", disk.page);
    EXPECT_FALSE(disk.has_new_file) << "a new file was left behind";
    EXPECT_EQ(c.calls, disk.Calls());
  }
}

// A new file that cannot be removed is told of: after a refusal the page
// is not rewritten in place besides (the run would end with the page new
// and a copy of it beside it), and after a failure the cause says it stays.
TEST(WritePolicyTest, ANewFileThatStaysIsToldOf) {
  struct Case {
    const char* op;  // the step that does not succeed
    Outcome outcome;
    const char* step;  // the result's step
    bool note;         // the result says the new file stays
  } cases[] = {
      {"PutNewFileInPlace", kRefused, "DropNewFile", false},
      {"WriteNewFile", kFailed, "WriteNewFile", true},
      {"NameHoldsPage", kMoved, "NameHoldsPage", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    FakeDisk disk;
    disk.page = "OLD";
    disk.inject[c.op] = {c.outcome};
    disk.inject["DropNewFile"] = {kFailed};
    FakePage page(&disk);
    OpResult r = WritePage(page, disk.page, "NEW");
    EXPECT_EQ(int(kFailed), int(r.outcome));
    EXPECT_STREQ(c.step, r.cause.step);
    EXPECT_EQ(c.note, r.cause.note == kNewFileLeft);
    EXPECT_EQ("OLD", disk.page);
    EXPECT_EQ(Text::npos, disk.Calls().find("WriteInPlace"));
  }
}

TEST(WritePolicyTest, UnchangedPageIsOnlyAsked) {
  FakeDisk disk;
  disk.page = "OLD";
  FakePage page(&disk);
  EXPECT_TRUE(CheckWritable(page).done());
  disk.inject["MayWrite(unchanged)"] = {kFailed};
  EXPECT_EQ(int(kFailed), int(CheckWritable(page).outcome));
  EXPECT_EQ("MayWrite(unchanged) MayWrite(unchanged)", disk.Calls());
}

const Text kInput = "<!--begin_block nav-->NEW<!--end_block nav-->";
const Text kPage = "<!--include_block nav-->old<!--end_block nav-->";
const Text kMerged = "<!--include_block nav-->NEW<!--end_block nav-->";

// Runs ProcessTarget on the fake file system; its report line and what it
// told on standard error.
struct Outputs {
  int status;
  Text out, err;
};
Outputs Process(FakeFileSystem& fs, Input& input) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Outputs o;
  o.status = int(ProcessTarget(fs, input, "p.html"));
  o.out = testing::internal::GetCapturedStdout();
  o.err = testing::internal::GetCapturedStderr();
  // Lines end as the console ends them; the capture may fold them.
  for (Text* t : {&o.out, &o.err})
    t->erase(std::remove(t->begin(), t->end(), '\r'), t->end());
  return o;
}

const char kEnd[] = "\n";

TEST(ProcessTargetTest, PageMovedBeforeTheRenameIsReadAndMergedAgain) {
  FakeFileSystem fs;
  fs.input = kInput;
  fs.disk.page = kPage;
  // Another program saves its edit between the read and the rename: the
  // edit is merged, not lost.
  const Text edit = "<h1>edited</h1>" + kPage;
  fs.disk.other_edit = edit;
  fs.disk.inject["NameHoldsPage"] = {kMoved, kDone};
  Input input(fs, "blocks.html");
  Outputs o = Process(fs, input);
  EXPECT_EQ(0, o.status);
  EXPECT_EQ("<h1>edited</h1>" + kMerged, fs.disk.page);
  EXPECT_EQ("", o.out + o.err);

  // A page that moves every time is given up after a few tries.
  fs.disk.page = kPage;
  fs.disk.inject["NameHoldsPage"] = {kMoved};
  o = Process(fs, input);
  EXPECT_EQ(-1, o.status);
  EXPECT_EQ(" Error write file p.html" + Text(kEnd), o.out);
  EXPECT_EQ("plexa: p.html: NameHoldsPage" + Text(kEnd), o.err);
  EXPECT_EQ("<h1>edited</h1>" + kPage, fs.disk.page);
}

TEST(ProcessTargetTest, EachFailureIsToldWithItsCause) {
  struct Case {
    const char* op;
    const char* out;
  } cases[] = {
      {"Open", " Error read file p.html"},
      {"Read", " Error read file p.html"},
      {"MayWrite", " Error write file p.html"},
      {"CreateNewFile", " Error write file p.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    FakeFileSystem fs;
    fs.input = kInput;
    fs.disk.page = kPage;
    fs.disk.inject[c.op] = {kFailed};
    Input input(fs, "blocks.html");
    Outputs o = Process(fs, input);
    EXPECT_EQ(-1, o.status);
    EXPECT_EQ(c.out + Text(kEnd), o.out);
    EXPECT_EQ("plexa: p.html: " + Text(c.op) + kEnd, o.err);
    EXPECT_EQ(kPage, fs.disk.page);
  }
}

TEST(ProcessTargetTest, MissingInputIsToldOncePerRun) {
  FakeFileSystem fs;
  fs.input_missing = true;
  fs.disk.page = kPage;
  Input input(fs, "blocks.html");
  Outputs first = Process(fs, input);
  Outputs second = Process(fs, input);
  EXPECT_EQ(" Error read file blocks.html" + Text(kEnd), first.out);
  EXPECT_EQ(first.out, second.out);
  EXPECT_EQ("plexa: blocks.html: no such input" + Text(kEnd), first.err);
  EXPECT_EQ("", second.err);
  EXPECT_EQ("", fs.disk.Calls()) << "no target is opened";
}

TEST(ProcessTargetTest, InputIsReadOncePerRunUnlessARunWritesIt) {
  FakeFileSystem fs;
  fs.input = kInput;
  fs.disk.page = kPage;
  Input input(fs, "blocks.html");
  for (int k = 0; k < 3; ++k) {
    fs.disk.page = kPage;
    EXPECT_EQ(0, Process(fs, input).status);
  }
  EXPECT_EQ(1, fs.input_reads);

  // A target that is the input's own file, by whatever name: once it is
  // written, the targets after it are merged with its new text.
  FakeFileSystem self;
  const Text first = "<!--begin_block nav-->ONE<!--end_block nav-->" + kPage;
  self.input = first;
  self.disk.page = first;
  self.input_id = self.disk.id;
  Input same(self, "blocks.html");
  EXPECT_EQ(0, Process(self, same).status);
  EXPECT_NE(first, self.disk.page);
  self.input = self.disk.page;  // what the input's file now holds
  self.disk.page = kPage;       // the next target, another file
  self.disk.id = FileId{1, 9};
  EXPECT_EQ(0, Process(self, same).status);
  EXPECT_EQ(0, Process(self, same).status);
  EXPECT_EQ(2, self.input_reads) << "read again once, after the write";
  EXPECT_EQ("<!--include_block nav-->ONE<!--end_block nav-->", self.disk.page);
}

}  // namespace
