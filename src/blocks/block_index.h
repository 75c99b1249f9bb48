// The input's blocks, indexed by name number in one sweep of the input.
#ifndef PLEXA_BLOCKS_BLOCK_INDEX_H_
#define PLEXA_BLOCKS_BLOCK_INDEX_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "blocks/blocks.h"
#include "blocks/names.h"
#include "blocks/sweep.h"

namespace merging {

using sweep::kCloserSize;

// Searches that follow a marker resume this far into it, inside its opener:
// the scan for the next include marker (so that a body inserted behind one
// is scanned in turn), and the search for a block's end marker.
const size_t kResume = 3;

const sweep::Keywords kBeginEnd = {"begin_block", "end_block"};
const sweep::Keywords kIncludeEnd = {"include_block", "end_block"};

// The input's blocks by name number, from one sweep of the input.
class BlockIndex {
 public:
  BlockIndex(const Text& input, NameTable& names) {
    // A block is the first begin marker of a name and the first end marker
    // of that name after it, so one pass in order of position finds them.
    sweep::Markers(
        input.data(), input.size(), 0, input.size(), kBeginEnd,
        [&](size_t opener, size_t closer, sweep::Kind kind,
            std::string_view name) {
          if (kind == sweep::Kind::kOpening) {
            uint32_t id = names.Number(name);
            if (id >= blocks_.size())
              blocks_.resize(id + 1);
            if (blocks_[id].body == kNone)
              blocks_[id] = Block{opener, closer + kCloserSize, kNone};
            return;
          }
          uint32_t id = names.Find(name);
          if (id < blocks_.size() && blocks_[id].body != kNone &&
              blocks_[id].end == kNone && opener >= blocks_[id].begin + kResume)
            blocks_[id].end = opener;
        });
    data_ = input.data();
  }

  // The body of the block of name number `id`; false when there is none.
  bool Find(uint32_t id, std::string_view* body) const {
    if (id >= blocks_.size())
      return false;
    const Block& b = blocks_[id];
    if (b.end == kNone || b.body > b.end)
      return false;
    *body = std::string_view(data_ + b.body, b.end - b.body);
    return true;
  }

 private:
  struct Block {
    size_t begin = kNone;  // the begin marker's opener
    size_t body = kNone;   // the first byte after its comment
    size_t end = kNone;    // the end marker's opener
  };
  std::vector<Block> blocks_;
  const char* data_ = nullptr;
};

}  // namespace merging

#endif  // PLEXA_BLOCKS_BLOCK_INDEX_H_
