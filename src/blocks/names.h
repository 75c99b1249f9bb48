// Numbering the names of blocks, for the merge.
#ifndef PLEXA_BLOCKS_NAMES_H_
#define PLEXA_BLOCKS_NAMES_H_

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Gives every distinct name a small number, 0, 1, 2, ... in the order the
// names are first seen. An open-addressing table of views, since a page may
// hold many thousands of names and a node per name costs more than the
// lookups.
class NameTable {
 public:
  static constexpr uint32_t kNoName = 0xFFFFFFFE;

  NameTable() : slots_(64, kEmpty) {}

  // The number of `name`, a new one if it is new. The table keeps a view of
  // the bytes, which must stay where they are while it lives.
  uint32_t Number(std::string_view name) { return Lookup(name, kKeepView); }

  // The same for a name whose bytes may move or go: the table keeps a copy.
  uint32_t NumberCopy(std::string_view name) {
    return Lookup(name, kKeepCopy);
  }

  // The number of `name`, or kNoName when it has none.
  uint32_t Find(std::string_view name) { return Lookup(name, kOnlyFind); }

  std::string_view Name(uint32_t number) const { return names_[number]; }
  size_t Count() const { return names_.size(); }

 private:
  enum Mode { kKeepView, kKeepCopy, kOnlyFind };
  static constexpr uint64_t kEmpty = 0;

  uint32_t Lookup(std::string_view name, Mode mode) {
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
        return mode == kOnlyFind ? kNoName : Add(name, mode, k, check);
      uint32_t number = static_cast<uint32_t>(slot);
      if (slot >> 32 == check && names_[number] == name)
        return last_ = number;
    }
  }

  uint32_t Add(std::string_view name, Mode mode, size_t slot,
               uint32_t check) {
    if (mode == kKeepCopy) {
      owned_.emplace_back(name);
      name = owned_.back();
    }
    uint32_t number = static_cast<uint32_t>(names_.size());
    names_.push_back(name);
    slots_[slot] = uint64_t(check) << 32 | number;
    if (2 * names_.size() > slots_.size())
      Rehash();
    return last_ = number;
  }

  // Doubles the table, keeping it at most half full.
  void Rehash() {
    std::vector<uint64_t> slots(2 * slots_.size(), kEmpty);
    size_t mask = slots.size() - 1;
    for (uint64_t slot : slots_) {
      if (slot == kEmpty)
        continue;
      size_t k =
          std::hash<std::string_view>()(names_[uint32_t(slot)]) & mask;
      while (slots[k] != kEmpty)
        k = (k + 1) & mask;
      slots[k] = slot;
    }
    slots_.swap(slots);
  }

  std::vector<uint64_t> slots_;  // check << 32 | number, or kEmpty
  uint32_t last_ = kNoName;      // the number last found or given
  std::vector<std::string_view> names_;
  std::deque<std::string> owned_;  // copies of names whose bytes would move
};

#endif  // PLEXA_BLOCKS_NAMES_H_
