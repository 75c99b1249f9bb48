// How the new file of a replacement is named, on every platform.
#ifndef PLEXA_APP_FILE_TEMP_NAME_H_
#define PLEXA_APP_FILE_TEMP_NAME_H_

#include <cstdint>
#include <string>

// The name of a new file beside the page named `name`: a hidden file named
// after the page, so that a stray one is easy to recognise, with 16 random
// hexadecimal digits that nobody can foresee ('.page.html.plexa-
// 3f9c01d2a4b7e865.tmp'). The page's name is cut as CutPageName cuts it,
// to stay within the longest name a folder takes. `Str` is std::string, or
// std::wstring on Windows.
template <typename Str>
Str TemporaryName(const Str& name, uint64_t random);

// The most units of a page's name that the names of its new files hold.
inline constexpr size_t kNewFileStem = 120;

// The part of the page's name `name` that the names of its new files
// hold: its first 120 units or fewer, ending between whole characters, so
// that the cut never splits a character (a UTF-8 sequence on POSIX
// systems, a UTF-16 surrogate pair on Windows) into a name the system
// refuses. A cut UTF-8 name keeps at least 117 bytes: a character is at
// most 4 bytes (in a name that is no UTF-8 the cut may fall anywhere). A
// UTF-16 name is also cut to 227 bytes of UTF-8, so that a new
// file's whole name fits 255 of them: some file systems count a name in
// bytes (a Samba share, wine's files on Linux).
template <typename Str>
Str CutPageName(const Str& name) {
  const size_t kLongest = kNewFileStem;
  if (sizeof(typename Str::value_type) == 2) {
    const size_t kBytes = 255 - 28;  // the rest of the name is 28 in ASCII
    size_t n = 0, bytes = 0;         // name[0, n) is kept, in `bytes`
    while (n < name.size()) {
      unsigned unit = static_cast<unsigned>(name[n]) & 0xFFFF;
      unsigned next =
          n + 1 < name.size() ? static_cast<unsigned>(name[n + 1]) & 0xFFFF : 0;
      size_t units = 1, more = 3;
      if (unit < 0x80)
        more = 1;
      else if (unit < 0x800)
        more = 2;
      else if (unit >= 0xD800 && unit <= 0xDBFF && next >= 0xDC00 &&
               next <= 0xDFFF)
        units = 2, more = 4;
      if (n + units > kLongest || bytes + more > kBytes)
        break;
      n += units;
      bytes += more;
    }
    return name.substr(0, n);
  }
  if (name.size() <= kLongest)
    return name;
  size_t n = kLongest;  // name[n] is the first unit left out
  if (sizeof(typename Str::value_type) == 1) {
    // A continuation byte (10xxxxxx) belongs to the character before it.
    while (n > kLongest - 3 &&
           (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80)
      --n;
  }
  return name.substr(0, n);
}

// Whether the new files of another page may have names that begin as
// those of the page `name` do: its name is cut for them, or is as long as
// a cut one.
template <typename Str>
bool MayShareNewFileNames(const Str& name) {
  return name.size() + 3 >= kNewFileStem;
}

template <typename Str>
Str TemporaryName(const Str& name, uint64_t random) {
  typedef typename Str::value_type Char;
  const char* kDigits = "0123456789abcdef";
  const char* kPrefix = ".plexa-";
  const char* kSuffix = ".tmp";
  Str out(1, Char('.'));
  out += CutPageName(name);
  for (const char* p = kPrefix; *p; ++p) out += Char(*p);
  for (int shift = 60; shift >= 0; shift -= 4)
    out += Char(kDigits[(random >> shift) & 15]);
  for (const char* p = kSuffix; *p; ++p) out += Char(*p);
  return out;
}

// How many names a new file tries, seeding the numbers anew after each
// that is taken: that many taken in a row is no chance, and the file fails.
inline constexpr int kNameAttempts = 100;

// A seed from the system's source of randomness; each platform supplies it.
uint64_t RandomSeed();

// A stream of numbers for TemporaryName: from `seed` when it is not 0 (for
// tests), otherwise seeded from RandomSeed when the first number is drawn.
// It costs no system call per name; it is no cryptographic generator, so a
// caller that finds a name taken seeds it anew before trying again.
class TemporaryNumbers {
 public:
  explicit TemporaryNumbers(uint64_t seed = 0) {
    if (seed != 0)
      Seed(seed);
  }
  void Seed(uint64_t seed) { key_ = seed, count_ = 0, seeded_ = true; }
  uint64_t Next() {
    if (!seeded_)
      Seed(RandomSeed());
    // splitmix64 of a keyed counter, then mixed with the key once more.
    uint64_t z = key_ + 0x9E3779B97F4A7C15ull * ++count_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return z ^ ((key_ >> 17) | (key_ << 47));
  }

 private:
  uint64_t key_ = 0;
  uint64_t count_ = 0;
  bool seeded_ = false;
};

#endif  // PLEXA_APP_FILE_TEMP_NAME_H_
