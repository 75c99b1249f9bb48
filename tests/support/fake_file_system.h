// A file system in memory whose page operations can be told to refuse, to
// fail or to find the page moved, one operation at a time: every branch of
// the write policy runs without a disk, as any user, on every platform.
#ifndef PLEXA_TESTS_SUPPORT_FAKE_FILE_SYSTEM_H_
#define PLEXA_TESTS_SUPPORT_FAKE_FILE_SYSTEM_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/file/page_ops.h"

// One page on the fake disk, and what its operations will answer.
struct FakeDisk {
  Text page;        // the page's text
  Text other_edit;  // what another program saves over the page when an
                    // operation answers kMoved
  FileId id{1, 1};  // which file the page is
  bool has_new_file = false;
  Text new_file;
  // Operation name -> the outcomes it gives, call by call; the last one
  // stays. An operation not listed succeeds.
  std::map<std::string, std::vector<Outcome>> inject;
  std::vector<std::string> calls;  // every operation, in order

  // The log of calls as one text: "MayWrite CanReplace ...".
  Text Calls() const {
    Text all;
    for (const std::string& c : calls) all += (all.empty() ? "" : " ") + c;
    return all;
  }
};

class FakePage : public PageOps {
 public:
  explicit FakePage(FakeDisk* disk) : d_(disk) {}

  OpResult Open(const Text&) override { return Step("Open"); }
  OpResult Reopen() override { return Step("Reopen"); }
  OpResult TakeTurn() override { return Step("TakeTurn"); }
  FileId id() const override { return d_->id; }
  OpResult Read(Text& content, size_t) override {
    OpResult r = Step("Read");
    if (r.done())
      content = d_->page;
    return r;
  }
  OpResult MayWrite(WriteCheck check) override {
    return Step(check == WriteCheck::kBeforeWrite ? "MayWrite"
                                                  : "MayWrite(unchanged)");
  }
  OpResult CanReplace() override { return Step("CanReplace"); }
  OpResult CreateNewFile() override {
    OpResult r = Step("CreateNewFile");
    if (r.done()) {
      d_->has_new_file = true;
      d_->new_file.clear();
    }
    return r;
  }
  OpResult WriteNewFile(const Text& content) override {
    OpResult r = Step("WriteNewFile");
    // A failed write leaves part of the text behind.
    d_->new_file = r.done() ? content : content.substr(0, content.size() / 2);
    return r;
  }
  OpResult GiveNewFileRights() override { return Step("GiveNewFileRights"); }
  OpResult CloseNewFile() override { return Step("CloseNewFile"); }
  OpResult NameHoldsPage() override { return Step("NameHoldsPage"); }
  OpResult PutNewFileInPlace() override {
    OpResult r = Step("PutNewFileInPlace");
    if (r.done()) {
      d_->page = d_->new_file;
      d_->has_new_file = false;
    }
    return r;
  }
  OpResult DropNewFile() override {
    OpResult r = Step("DropNewFile");
    if (r.done())
      d_->has_new_file = false;
    return r;
  }
  OpResult WriteInPlace(const Text& content, const Text&) override {
    OpResult r = Step("WriteInPlace");
    if (r.done())
      d_->page = content;
    return r;
  }

 private:
  OpResult Step(const char* op) {
    d_->calls.push_back(op);
    auto it = d_->inject.find(op);
    if (it == d_->inject.end() || it->second.empty())
      return OpResult::Done();
    Outcome o = it->second.front();
    if (it->second.size() > 1)
      it->second.erase(it->second.begin());
    if (o == Outcome::kMoved && !d_->other_edit.empty())
      d_->page = d_->other_edit;  // the other program's save is on disk
    return o == Outcome::kDone ? OpResult::Done() : OpResult::Make(o, 0, op);
  }

  FakeDisk* d_;
};

// A file system of one page, whatever its name, and one input file.
class FakeFileSystem : public FileSystem {
 public:
  FakeDisk disk;
  Text input;
  FileId input_id{1, 2};  // which file the input is
  bool input_missing = false;
  int input_reads = 0;

  std::unique_ptr<PageOps> NewPage() override {
    return std::unique_ptr<PageOps>(new FakePage(&disk));
  }
  OpResult ReadFile(const Text&, Text& content, size_t, bool* stream,
                    FileId* id) override {
    ++input_reads;
    if (stream)
      *stream = false;
    if (id)
      *id = input_id;
    if (input_missing)
      return OpResult::Make(Outcome::kFailed, 0, "no such input");
    content = input;
    return OpResult::Done();
  }
  OpResult ReadStandardInput(Text& content, size_t) override {
    content = input;
    return OpResult::Done();
  }
  // The one page is always there.
  OpResult CreateIfMissing(const Text&, FileId*) override {
    return OpResult::Done();
  }
  void RemoveMade(const Text&, const FileId&) override {}
};

#endif  // PLEXA_TESTS_SUPPORT_FAKE_FILE_SYSTEM_H_
