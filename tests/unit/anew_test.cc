/*
 * Tests ANew, an aligned heap buffer of Size() elements with canary bytes before and after them.
 * ChangeSize resizes the buffer. It either keeps the leading elements or zeroes all of them. Each
 * resize, and the destructor, first checks the canaries and throws a const char* message when one
 * is broken or the size is impossible. After a broken canary the buffer is left as it was; after
 * an impossible size it is left empty. The cases fix the exact block size, where the canaries lie
 * relative to Data(), and that operator[] hands back a pointer.
 */
#include "buffer/anew.h"

#include <string>

#include <gtest/gtest.h>

namespace {

// Alignment 1, so for these bytes the block begins just four bytes before Data(), and those bytes
// are the head canary.
typedef ANew<char, 1> Bytes;

TEST(ANewTest, EmptyBufferOwnsNothing) {
  Bytes b;
  EXPECT_EQ(0u, b.Size());
  EXPECT_EQ(nullptr, b.Data());
  // operator[] yields a pointer rather than a reference, and null for any index not below Size(),
  // which here is 0.
  EXPECT_EQ(nullptr, b[0]);
  EXPECT_TRUE(b.IsIntact());
}

// The block is the size rounded up to four bytes, plus 264. For example, 5 rounds to 8, giving
// 272, and 1000 gives 1264. The 264 bytes are four head-canary bytes, four tail-canary bytes and
// 256 spare bytes.
TEST(ANewTest, BlockSizeLeavesRoomForCanariesAndAlignment) {
  struct Case {
    unsigned int size;
    uint32_t alloc_bytes;
  } cases[] = {{1, 268}, {4, 268}, {5, 272},    {6, 272},
               {8, 272}, {9, 276}, {1000, 1264}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    Bytes b;
    b.ChangeSize(c.size, 0);
    EXPECT_EQ(c.size, b.Size());
    EXPECT_EQ(c.alloc_bytes, b.AllocationBytes());
    // A ChangeSize with keep 0 zero-fills every element; ASSERT stops at the first nonzero one.
    for (unsigned int k = 0; k < c.size; ++k) ASSERT_EQ(0, *b[k]);
    EXPECT_EQ(b.Data() + c.size - 1, b[c.size - 1]);
    // The last index still points into the elements, and the index one past it yields null.
    EXPECT_EQ(nullptr, b[c.size]);
    EXPECT_TRUE(b.IsIntact());
  }
}

// Sizing through the constructor matches ChangeSize(5, 0): a 272-byte block and zeroed elements.
TEST(ANewTest, ConstructorSizesTheBuffer) {
  Bytes b(5);
  EXPECT_EQ(5u, b.Size());
  EXPECT_EQ(272u, b.AllocationBytes());
  EXPECT_EQ(0, *b[4]);
}

// The second argument of ChangeSize chooses between keeping the first min(old, new) elements and
// zeroing all of them.
TEST(ANewTest, KeepPreservesLeadingElements) {
  Bytes b;
  b.ChangeSize(3, 0);
  std::memcpy(b.Data(), "abc", 3);
  b.ChangeSize(5, 1);  // grow
  EXPECT_EQ("abc", std::string(b.Data(), 3));
  std::memcpy(b.Data(), "vwxyz", 5);
  b.ChangeSize(3, 1);  // shrink
  EXPECT_EQ("vwx", std::string(b.Data(), 3));
  b.ChangeSize(3, 0);  // same size: nothing changes, nothing is cleared
  EXPECT_EQ("vwx", std::string(b.Data(), 3));
  b.ChangeSize(4, 0);  // no keep: all zeros
  EXPECT_EQ(std::string(4, '\0'), std::string(b.Data(), 4));
  b.ChangeSize(0, 1);  // keep is ignored when releasing
  EXPECT_EQ(0u, b.Size());
  EXPECT_EQ(nullptr, b.Data());
  EXPECT_TRUE(b.IsIntact());
}

// Tries sizes 1, 8, 15, 22, 29 and 36 for one alignment. It checks that Data() is a multiple of
// Align both after construction and after a keeping resize.
template <unsigned int Align>
void ExpectAligned() {
  for (unsigned int size = 1; size < 40; size += 7) {
    ANew<char, Align> b(size);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(b.Data()) % Align) << Align;
    // The whole block past the elements, up to the tail canary, is spare.
    std::memset(b.Data(), 0x55, size);
    EXPECT_TRUE(b.IsIntact());
    b.ChangeSize(size + 3, 1);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(b.Data()) % Align) << Align;
    // The last byte written before growing survives the resize to size + 3.
    EXPECT_EQ(0x55, static_cast<unsigned char>(*b[size - 1]));
  }
}

// Each power of two from 1 to 256; 3 and 512 are refused below.
TEST(ANewTest, FirstElementIsAligned) {
  ExpectAligned<1>();
  ExpectAligned<2>();
  ExpectAligned<4>();
  ExpectAligned<8>();
  ExpectAligned<16>();
  ExpectAligned<32>();
  ExpectAligned<64>();
  ExpectAligned<128>();
  ExpectAligned<256>();
}

TEST(ANewTest, WiderElementsKeepTheirValues) {
  ANew<uint64_t, 8> b(4);
  // Every byte of each value differs, so any byte out of place after the resize changes the value.
  for (unsigned int k = 0; k < 4; ++k) *b[k] = 0x0102030405060708ull * (k + 1);
  b.ChangeSize(9, 1);
  for (unsigned int k = 0; k < 4; ++k)
    EXPECT_EQ(0x0102030405060708ull * (k + 1), *b[k]);
  EXPECT_TRUE(b.IsIntact());
}

// The constructor throws Error1 for an alignment of 3 or 512, and Error0 for std::string elements.
TEST(ANewTest, BadAlignmentOrTypeIsRefused) {
  struct Case {
    const char* what;
    void (*make)();
    const char* message;
  } cases[] = {
      {"alignment 3", [] { ANew<char, 3> b; },
       "Error1 ANew::ANew(unsigned int SizeData=0) !!!"},
      {"alignment 512", [] { ANew<char, 512> b; },
       "Error1 ANew::ANew(unsigned int SizeData=0) !!!"},
      {"a type that is not plain bytes", [] { ANew<std::string, 8> b; },
       "Error0 ANew::ANew(unsigned int SizeData=0) !!!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.make();
      // Reached only if construction threw nothing.
      ADD_FAILURE() << "accepted";
    } catch (const char* message) {
      EXPECT_STREQ(c.message, message);
    }
  }
}

// 0xFFFFFFF0 plus the 264 bytes of overhead passes 32 bits. With either keep value the call throws
// Error1, and the old elements are dropped, not kept.
TEST(ANewTest, ImpossibleSizeFailsAndLeavesBufferEmpty) {
  for (int keep = 0; keep < 2; ++keep) {
    Bytes b(10);
    try {
      b.ChangeSize(0xFFFFFFF0u, keep);
      FAIL() << "a block past 32 bits was made";
    } catch (const char* message) {
      EXPECT_STREQ("Error1 ANew::ChangeSize(unsigned int SizeData=0) !!!",
                   message);
    }
    EXPECT_EQ(0u, b.Size());
    EXPECT_EQ(nullptr, b.Data());
    EXPECT_TRUE(b.IsIntact());
    b.ChangeSize(2, 1);  // still usable
    EXPECT_EQ(2u, b.Size());
  }
}

// Offsets from the first element of an ANew<char, 1>: the last byte of the
// head canary, and the first and last bytes of the tail canary.
TEST(ANewTest, OverwrittenCanaryIsCaughtOnEveryResize) {
  struct Case {
    const char* what;
    long offset;  // from Data(); the tail canary starts at AllocBytes - 8
    bool from_tail;
  } cases[] = {
      {"byte before the first element", -1, false},
      {"first byte of the block", -4, false},
      {"first byte of the tail canary", 0, true},
      {"last byte of the block", 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes b(5);
    std::memcpy(b.Data(), "hello", 5);
    // Worked for size 5: AllocationBytes is 272, so the block runs from Data() - 4 to Data() +
    // 267, and the tail canary from Data() + 264.
    char* at =
        b.Data() + c.offset + (c.from_tail ? long(b.AllocationBytes()) - 8 : 0);
    *at ^= 0x5A;
    EXPECT_FALSE(b.IsIntact());
    // A resize to the same size, to another size or to zero checks the canaries first and throws
    // Error0 before changing anything.
    for (unsigned int size : {5u, 6u, 0u}) {  // same, other, release
      try {
        b.ChangeSize(size, 1);
        FAIL() << "resize to " << size << " passed a broken canary";
      } catch (const char* message) {
        EXPECT_STREQ("Error0 ANew::ChangeSize(unsigned int SizeData=0) !!!",
                     message);
      }
      // A failed check leaves the buffer as it was.
      EXPECT_EQ(5u, b.Size());
      EXPECT_EQ("hello", std::string(b.Data(), 5));
    }
    *at ^= 0x5A;  // mend it, so the destructor can release the block
    EXPECT_TRUE(b.IsIntact());
  }
}

// The destructor reports the broken head canary with the same Error0 message that ChangeSize
// gives.
TEST(ANewTest, DestructorRaisesOnBrokenCanary) {
  Bytes* b = new Bytes(5);
  *(b->Data() - 1) ^= 1;
  // The block starts 4 bytes before the first element. A failed check
  // leaves it allocated, so the test releases it itself.
  uint32_t* block = reinterpret_cast<uint32_t*>(b->Data() - 4);
  try {
    delete b;
    FAIL() << "destructor passed a broken canary";
  } catch (const char* message) {
    EXPECT_STREQ("Error0 ANew::ChangeSize(unsigned int SizeData=0) !!!",
                 message);
  }
  delete[] block;
}

TEST(ANewTest, SpareBytesPastTheElementsGoUnnoticed) {
  for (unsigned int size : {1u, 4u, 5u, 7u}) {
    Bytes b(size);
    // Writing size + 256 bytes stops just short of the tail canary. For size 4 the block is 268
    // bytes, so bytes 0 to 259 are written and the canary starts at 260. IsIntact does not look at
    // these spare bytes.
    std::memset(b.Data(), 0x7F, size + 256);
    EXPECT_TRUE(b.IsIntact()) << size;
    b.ChangeSize(size + 1, 0);
  }
}

}  // namespace
