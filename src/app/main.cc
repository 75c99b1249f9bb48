// plexa INPUT TARGET...: fills the include regions of every target with the
// input's blocks and reports one result per target.
#include <iostream>

#include "app/file_io.h"
#include "app/process.h"

int main(int argc, char** argv) {
  RemoveTemporaryFileOnInterrupt();
  std::cout << "start plexa" << std::endl << std::flush;
  if (argc < 3) {
    std::cout << " error commandline " << std::endl;
    return -1;
  }
  Text input = argv[1];
  std::cout << "input=" << input << std::endl << std::flush;
  for (int k = 2; k < argc; ++k) {
    Text target = argv[k];
    std::cout << target;
    int r;
    // Nothing is meant to raise here; should anything still do so, it
    // fails this target only, and the run goes on with the next one.
    try {
      r = ProcessTarget(input, target);
    } catch (...) {
      std::cout << " Error unexpected failure" << std::endl;
      r = -1;
    }
    std::cout << (r == 0 ? " Ok" : " Error") << std::endl;
  }
  return 0;
}
