// ANew: a heap buffer of elements with a chosen alignment and a canary word
// at each end of its block, tested before every resize.
#ifndef PLEXA_BUFFER_ANEW_H_
#define PLEXA_BUFFER_ANEW_H_

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

// Owns one raw block of memory laid out as
//   [head canary][pad to Align][Size() elements][spare][tail canary]
// with at least 256 spare bytes between the elements and the tail canary.
// A new block is zero-filled, except where a resize that keeps the old
// content grows it: the elements past the kept ones are then left as the
// allocator gives them. Errors are raised as `const char*` messages.
// The canaries depend on the object's address, so a buffer stays where it was
// built: it is neither copied nor assigned.
template <typename T, unsigned int Align>
class ANew {
 public:
  // Builds the buffer and makes it hold `SizeData` zero elements.
  // Raises "Error1 ANew::ANew..." when `Align` is not a power of two from 1
  // to 256, "Error0 ANew::ANew..." when T cannot be moved as raw bytes.
  explicit ANew(unsigned int SizeData = 0);

  // Releases the block; raises like ChangeSize when a canary was overwritten.
  virtual ~ANew() noexcept(false) { ChangeSize(0, 0); }

  ANew(const ANew&) = delete;
  ANew& operator=(const ANew&) = delete;

  // Makes the buffer hold `SizeData` elements. With `Keep` 1 the leading
  // elements of the old content stay, and any elements past them are left
  // as the allocator gives them (not zeroed); with 0 the content is all
  // zeros.
  // A call with the current size changes nothing. Raises
  // "Error0 ANew::ChangeSize..." when a canary was overwritten (the buffer
  // then stays as it was) and "Error1 ANew::ChangeSize..." when the block
  // cannot be had (the buffer is then empty).
  void ChangeSize(unsigned int SizeData, int Keep);

  // The address of element `Index`, or null when `Index` >= Size().
  T* operator[](unsigned int Index) const {
    return Index < count_ ? data_ + Index : nullptr;
  }

  T* Data() const { return data_; }
  unsigned int Size() const { return count_; }

  // Size in bytes of the raw block; meaningful only while Size() > 0.
  uint32_t AllocationBytes() const { return alloc_bytes_; }

  // True when empty, or when both canary words still hold their values.
  bool IsIntact() const;

  static const char* const kErrorAlign;
  static const char* const kErrorType;
  static const char* const kErrorIntact;
  static const char* const kErrorAlloc;

 private:
  uint32_t HeadCanary() const;
  uint32_t TailCanary() const { return ~HeadCanary() ^ 0x5AA5C33Cu; }

  uint32_t count_;
  uint32_t alloc_bytes_;
  uint32_t* raw_;
  T* data_;
};

template <typename T, unsigned int Align>
const char* const ANew<T, Align>::kErrorAlign =
    "Error1 ANew::ANew(unsigned int SizeData=0) !!!";
template <typename T, unsigned int Align>
const char* const ANew<T, Align>::kErrorType =
    "Error0 ANew::ANew(unsigned int SizeData=0) !!!";
template <typename T, unsigned int Align>
const char* const ANew<T, Align>::kErrorIntact =
    "Error0 ANew::ChangeSize(unsigned int SizeData=0) !!!";
template <typename T, unsigned int Align>
const char* const ANew<T, Align>::kErrorAlloc =
    "Error1 ANew::ChangeSize(unsigned int SizeData=0) !!!";

template <typename T, unsigned int Align>
ANew<T, Align>::ANew(unsigned int SizeData)
    : count_(0), alloc_bytes_(0), raw_(nullptr), data_(nullptr) {
  // Content is zero-filled or copied as raw bytes, which only suits types
  // that are plain bytes themselves.
  if (!std::is_trivially_copyable<T>::value)
    throw kErrorType;
  unsigned int a = 1;
  while (a <= 256 && a != Align) a <<= 1;
  if (a > 256)
    throw kErrorAlign;
  ChangeSize(SizeData, 0);
}

template <typename T, unsigned int Align>
uint32_t ANew<T, Align>::HeadCanary() const {
  // A signed division of the object's address: a stray copy of the buffer
  // elsewhere, or an overwritten word, no longer matches.
  intptr_t where = reinterpret_cast<intptr_t>(this);
  return static_cast<uint32_t>(where / 7);
}

template <typename T, unsigned int Align>
bool ANew<T, Align>::IsIntact() const {
  if (count_ == 0)
    return true;
  return raw_[0] == HeadCanary() && raw_[alloc_bytes_ / 4 - 1] == TailCanary();
}

template <typename T, unsigned int Align>
void ANew<T, Align>::ChangeSize(unsigned int SizeData, int Keep) {
  if (SizeData == 0)
    Keep = 0;
  uint32_t* old_raw = raw_;
  T* old_data = data_;
  uint32_t old_count = count_;
  if (!IsIntact())
    throw kErrorIntact;
  if (count_ == SizeData)
    return;
  if (count_ != 0 && Keep == 0) {
    delete[] old_raw;
    old_raw = nullptr;
  }
  raw_ = nullptr;
  data_ = nullptr;
  count_ = SizeData;
  alloc_bytes_ = 0;
  if (count_ == 0)
    return;

  // Room for both canaries and for moving the first element forward by up
  // to 255 bytes. A size whose block would not fit a 32-bit byte count is
  // refused like a failed allocation.
  uint64_t bytes = uint64_t(count_) * sizeof(T) + 264;
  bytes = (bytes + 3) & ~uint64_t(3);
  uint32_t* raw = nullptr;
  if (bytes <= 0xFFFFFFFFu)
    raw = new (std::nothrow) uint32_t[size_t(bytes / 4)];
  if (raw == nullptr) {
    // Leave the buffer empty, so that IsIntact() and the destructor work.
    delete[] old_raw;
    count_ = 0;
    throw kErrorAlloc;
  }
  raw_ = raw;
  alloc_bytes_ = uint32_t(bytes);
  unsigned char* bytes_at = reinterpret_cast<unsigned char*>(raw_);
  if (Keep == 0)
    std::memset(bytes_at, 0, alloc_bytes_);
  raw_[0] = HeadCanary();
  raw_[alloc_bytes_ / 4 - 1] = TailCanary();
  uintptr_t first = reinterpret_cast<uintptr_t>(bytes_at + 4);
  first += (Align - first % Align) % Align;
  data_ = reinterpret_cast<T*>(first);
  if (Keep != 0) {
    uint32_t n = count_ < old_count ? count_ : old_count;
    if (n > 0)
      std::memcpy(static_cast<void*>(data_), static_cast<const void*>(old_data),
                  size_t(n) * sizeof(T));
    delete[] old_raw;
  }
}

#endif  // PLEXA_BUFFER_ANEW_H_
