// The least a crash-safe rewrite of a page must do: read it, write the same
// bytes to a new file beside it, and rename that over it. The floor against
// which a whole run of plexa is measured.
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  std::vector<char> buf;
  for (int k = 1; k < argc; ++k) {
    std::string path = argv[k];
    FILE* in = std::fopen(path.c_str(), "rb");
    if (!in)
      return 1;
    std::fseek(in, 0, SEEK_END);
    long n = std::ftell(in);
    std::fseek(in, 0, SEEK_SET);
    buf.resize(size_t(n));
    size_t got = std::fread(buf.data(), 1, buf.size(), in);
    std::fclose(in);
    std::string tmp = path + ".tmp";
    FILE* out = std::fopen(tmp.c_str(), "wb");
    if (!out || std::fwrite(buf.data(), 1, got, out) != got ||
        std::fclose(out) != 0 || std::rename(tmp.c_str(), path.c_str()) != 0)
      return 1;
  }
  return 0;
}
