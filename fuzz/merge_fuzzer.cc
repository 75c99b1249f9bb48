// Fuzzes the merge: it must never crash or read out of bounds, must agree
// byte for byte with the literal reference merge, and must be stable:
// merging its result again with the same input changes nothing.
//
// The fuzzer's bytes are split in two at the first byte 0x01: the input
// text before it, the target after it.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "blocks/blocks.h"
#include "reference_merge.h"

namespace {

// Small enough that growth by nesting stays quick, and is still exercised.
const size_t kLimit = 1 << 16;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fputs(what, stderr);
    std::fputc('\n', stderr);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  const char* split = static_cast<const char*>(std::memchr(bytes, 1, size));
  size_t n = split ? size_t(split - bytes) : size;
  Text input(bytes, n);
  Text target = split ? Text(split + 1, size - n - 1) : Text();

  MergeError error, want_error;
  Text merged = MergeBlocks(input, target, &error, kLimit);
  Text want = ReferenceMergeBlocks(input, target, &want_error, kLimit);
  Check(merged == want, "merge differs from the reference");
  Check(error.kind == want_error.kind && error.name == want_error.name &&
            error.at == want_error.at,
        "merge fails unlike the reference");
  if (error.kind != MergeError::kNoError || !BlocksHoldFlatRegions(input))
    return 0;
  MergeError again_error;
  Text again = MergeBlocks(input, merged, &again_error, kLimit);
  Check(again_error.kind == MergeError::kNoError, "second merge fails");
  Check(again == merged, "second merge changes the text");
  return 0;
}
