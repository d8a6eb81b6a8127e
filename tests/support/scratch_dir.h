// For unit tests that touch files: a fresh temporary directory that is the
// current directory while a test runs, removed with all it holds afterwards.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace colvane {

class ScratchDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/colvane-fs-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    previous_ = std::filesystem::current_path();
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }

  void TearDown() override {
    std::filesystem::current_path(previous_);
    // Restore write and search rights that a test took away, so that
    // everything can be removed.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_)) {
      if (!entry.is_symlink()) chmod(entry.path().c_str(), 0700);
    }
    std::filesystem::remove_all(dir_);
  }

  static void write_file(const std::string& name, const std::string& text) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << text;
    ASSERT_TRUE(out.good()) << name;
  }

  static std::string read_file(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  static bool exists(const std::string& name) {
    struct stat info;
    return lstat(name.c_str(), &info) == 0;
  }

  static mode_t mode_of(const std::string& name) {
    struct stat info;
    return stat(name.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
  }

  std::string dir_;

 private:
  std::filesystem::path previous_;
};

}  // namespace colvane
