// Numbering the names of blocks, for the merge.
#ifndef PLEXA_BLOCKS_NAMES_H_
#define PLEXA_BLOCKS_NAMES_H_

#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Gives every distinct name a small number, 0, 1, 2, ... in the order the
// names are first seen. An open-addressing table, since a page may hold
// many thousands of names and a node per name costs more than the lookups.
// The names' bytes are copied side by side in the order they come: a text
// that looks names up in the order it defined them (a page's regions in the
// order of the input's blocks) then reads them in a row, not from all over
// a large input.
class NameTable {
 public:
  static constexpr uint32_t kNoName = 0xFFFFFFFE;

  NameTable() : slots_(64, kEmpty) {}

  // The number of `name`, a new one if it is new.
  uint32_t Number(std::string_view name) { return Lookup(name, true); }

  // The number of `name`, or kNoName when it has none.
  uint32_t Find(std::string_view name) { return Lookup(name, false); }

  std::string_view Name(uint32_t number) const { return names_[number]; }
  size_t Count() const { return names_.size(); }

 private:
  static constexpr uint64_t kEmpty = 0;
  static constexpr size_t kChunk = 64 * 1024;

  uint32_t Lookup(std::string_view name, bool add) {
    // A region's end marker names what its include marker named, and a
    // block's end what its begin named: the last name comes again often.
    if (last_ < names_.size() && names_[last_] == name)
      return last_;
    size_t hash = std::hash<std::string_view>()(name);
    // High bits of the mixed hash (never 0), also where size_t is 32 bits.
    uint32_t check =
        static_cast<uint32_t>((uint64_t(hash) * 0x9E3779B97F4A7C15ull) >> 32) |
        1;
    size_t mask = slots_.size() - 1;
    for (size_t k = hash & mask;; k = (k + 1) & mask) {
      // The hash's high bits beside each number spare comparing the bytes
      // of names that only share a slot.
      uint64_t slot = slots_[k];
      if (slot == kEmpty)
        return add ? Add(name, k, check) : kNoName;
      uint32_t number = static_cast<uint32_t>(slot);
      if (slot >> 32 == check && names_[number] == name)
        return last_ = number;
    }
  }

  uint32_t Add(std::string_view name, size_t slot, uint32_t check) {
    name = Keep(name);
    uint32_t number = static_cast<uint32_t>(names_.size());
    names_.push_back(name);
    slots_[slot] = uint64_t(check) << 32 | number;
    if (2 * names_.size() > slots_.size())
      Rehash();
    return last_ = number;
  }

  // A copy of `name` that stays where it is while the table lives.
  std::string_view Keep(std::string_view name) {
    if (name.size() > kChunk / 4) {
      big_.emplace_back(name);
      return big_.back();
    }
    if (chunks_.empty() || kChunk - used_ < name.size()) {
      chunks_.emplace_back(new char[kChunk]);
      used_ = 0;
    }
    char* at = chunks_.back().get() + used_;
    std::memcpy(at, name.data(), name.size());
    used_ += name.size();
    return std::string_view(at, name.size());
  }

  // Doubles the table, keeping it at most half full.
  void Rehash() {
    std::vector<uint64_t> slots(2 * slots_.size(), kEmpty);
    size_t mask = slots.size() - 1;
    for (uint64_t slot : slots_) {
      if (slot == kEmpty)
        continue;
      size_t k = std::hash<std::string_view>()(names_[uint32_t(slot)]) & mask;
      while (slots[k] != kEmpty) k = (k + 1) & mask;
      slots[k] = slot;
    }
    slots_.swap(slots);
  }

  std::vector<uint64_t> slots_;          // check << 32 | number, or kEmpty
  uint32_t last_ = kNoName;              // the number last found or given
  std::vector<std::string_view> names_;  // views of the copies below
  std::vector<std::unique_ptr<char[]>> chunks_;
  size_t used_ = 0;              // bytes used of the last chunk
  std::deque<std::string> big_;  // long names, one string each
};

#endif  // PLEXA_BLOCKS_NAMES_H_
