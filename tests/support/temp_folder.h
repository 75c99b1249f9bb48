// A test that works in a fresh temporary folder of its own, removed after.
#ifndef PLEXA_TESTS_SUPPORT_TEMP_FOLDER_H_
#define PLEXA_TESTS_SUPPORT_TEMP_FOLDER_H_

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

class TempFolderTest : public testing::Test {
 protected:
  typedef std::string Text;

  void SetUp() override {
    namespace fs = std::filesystem;
    // Only a random number sets the name apart; if it is taken, create_directory returns false and
    // the assertion ends SetUp.
    fs::path dir = fs::temp_directory_path() /
                   ("plexa-unit-" + std::to_string(std::random_device()()));
    ASSERT_TRUE(fs::create_directory(dir));
    // generic_string gives forward slashes, matching the "/" that Path joins with.
    dir_ = dir.generic_string();
  }
  void TearDown() override {
    std::error_code ignored;
    // Errors are dropped, so a folder already gone does not fail the test.
    std::filesystem::remove_all(dir_, ignored);
  }
  Text Path(const Text& name) const { return dir_ + "/" + name; }
  static Text Slurp(const Text& path) {
    // A file that cannot be opened yields an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  static void Put(const Text& path, const Text& content) {
    // The unnamed stream writes and closes within this statement.
    std::ofstream(path, std::ios::binary) << content;
  }

  Text dir_;
};

#endif  // PLEXA_TESTS_SUPPORT_TEMP_FOLDER_H_
