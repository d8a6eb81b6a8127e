#include "fs/file_ops.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "fs/errors.h"
#include "scratch_dir.h"

namespace colvane {
namespace {

TEST(ErrorFromErrno, MapsEachErrorToItsFailure) {
  struct Case {
    int error_number;
    Error error;
  } cases[] = {
      {ENOENT, Error::file_not_found},      {ENOTDIR, Error::path_not_found},
      {EACCES, Error::access_error},        {EROFS, Error::access_error},
      {EISDIR, Error::access_error},        {EPERM, Error::permission_denied},
      {ETXTBSY, Error::permission_denied},  {EMFILE, Error::too_many_files},
      {ENFILE, Error::too_many_files},      {ENOSPC, Error::disk_full},
      {EDQUOT, Error::disk_full},           {EFBIG, Error::disk_full},
      {ENAMETOOLONG, Error::bad_file_name}, {EINVAL, Error::bad_file_name},
      {EILSEQ, Error::bad_file_name},       {ENOMEM, Error::out_of_memory},
      {EEXIST, Error::file_already_open},   {EBUSY, Error::file_already_open},
      {EIO, Error::device_io_error},        {ENXIO, Error::device_io_error},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_from_errno(c.error_number), c.error) << c.error_number;
  }
}

FileId id_of(const std::string& path) {
  FileId id;
  bool exists = false;
  EXPECT_EQ(identify_file(path, id, exists), Error::none);
  EXPECT_TRUE(exists) << path;
  return id;
}

using LeftoverTest = ScratchDirTest;

TEST_F(LeftoverTest, RemovesOnlyARegularFileOfItsOwn) {
  write_file("A!TEMP!!.TMP", "");
  write_file("RO.TMP", "old");
  ASSERT_EQ(chmod("RO.TMP", 0444), 0);
  write_file("OPEN.TMP", "");
  write_file(".HIDDEN", "");
  write_file("TARGET", "");
  ASSERT_EQ(symlink("TARGET", "LINK"), 0);
  ASSERT_EQ(mkdir("DIR", 0755), 0);
  FileId open_file = id_of("OPEN.TMP");
  struct Case {
    const char* path;
    Error error;
    bool kept;
  } cases[] = {
      {"A!TEMP!!.TMP", Error::none, false},
      {"A!TEMP!!.TMP", Error::file_not_found, false},
      {"RO.TMP", Error::access_error, true},  // even for root
      {"OPEN.TMP", Error::file_already_open, true},
      {".HIDDEN", Error::file_not_found, true},
      {"LINK", Error::file_not_found, true},
      {"DIR", Error::file_not_found, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(remove_leftover(c.path, &open_file), c.error) << c.path;
    EXPECT_EQ(exists(c.path), c.kept) << c.path;
  }
  EXPECT_EQ(read_file("RO.TMP"), "old");
  EXPECT_TRUE(exists("TARGET"));
}

using ReplaceTest = ScratchDirTest;

TEST_F(ReplaceTest, ChecksBeforeReplacing) {
  write_file("IN.BAS", "");
  write_file("RO.BAS", "");
  ASSERT_EQ(chmod("RO.BAS", 0444), 0);
  ASSERT_EQ(mkdir("DIR", 0755), 0);
  ASSERT_EQ(symlink("DIR/../IN.BAS", "LINK.BAS"), 0);
  FileId id = id_of("IN.BAS");
  struct Case {
    const char* path;
    const FileId* open_file;
    Error error;
  } cases[] = {
      {"IN.BAS", nullptr, Error::none},
      {"LINK.BAS", nullptr, Error::none},
      {"IN.BAS", &id, Error::file_already_open},
      {"LINK.BAS", &id, Error::file_already_open},
      {"RO.BAS", nullptr, Error::access_error},
      {"GONE.BAS", nullptr, Error::file_not_found},
      {"DIR", nullptr, Error::file_not_found},
  };
  for (const Case& c : cases) {
    std::string real;
    EXPECT_EQ(check_replaceable(c.path, c.open_file, real), c.error) << c.path;
  }
  std::string real;
  ASSERT_EQ(check_replaceable("LINK.BAS", nullptr, real), Error::none);
  EXPECT_EQ(real, dir_ + "/IN.BAS");
}

TEST_F(ReplaceTest, NotWritableByThisUserIsAnAccessError) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write every file";
  ASSERT_EQ(mkdir("LOCKED", 0755), 0);
  write_file("LOCKED/IN.BAS", "");
  ASSERT_EQ(chmod("LOCKED", 0555), 0);
  std::string real;
  EXPECT_EQ(check_replaceable("LOCKED/IN.BAS", nullptr, real), Error::access_error);
}

TEST_F(ReplaceTest, TakesThePlaceAndThePermissions) {
  write_file("IN.BAS", "old");
  ASSERT_EQ(chmod("IN.BAS", 0640), 0);
  write_file("A!TEMP!!.TMP", "new");
  ASSERT_EQ(chmod("A!TEMP!!.TMP", 0666), 0);
  EXPECT_EQ(replace_file("A!TEMP!!.TMP", "IN.BAS"), Error::none);
  EXPECT_EQ(read_file("IN.BAS"), "new");
  EXPECT_EQ(mode_of("IN.BAS"), 0640u);
  EXPECT_FALSE(exists("A!TEMP!!.TMP"));
}

TEST_F(ReplaceTest, ALinkStaysALink) {
  ASSERT_EQ(mkdir("REAL", 0755), 0);
  write_file("REAL/IN.BAS", "old");
  ASSERT_EQ(symlink("REAL/IN.BAS", "LINK.BAS"), 0);
  write_file("A!TEMP!!.TMP", "new");
  std::string real;
  ASSERT_EQ(check_replaceable("LINK.BAS", nullptr, real), Error::none);
  EXPECT_EQ(replace_file("A!TEMP!!.TMP", real), Error::none);
  struct stat info;
  ASSERT_EQ(lstat("LINK.BAS", &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(read_file("REAL/IN.BAS"), "new");
}

TEST_F(ReplaceTest, AHardLinkKeepsTheOldText) {
  write_file("IN.BAS", "old");
  ASSERT_EQ(link("IN.BAS", "OTHER.BAS"), 0);
  write_file("A!TEMP!!.TMP", "new");
  EXPECT_EQ(replace_file("A!TEMP!!.TMP", "IN.BAS"), Error::none);
  EXPECT_EQ(read_file("IN.BAS"), "new");
  EXPECT_EQ(read_file("OTHER.BAS"), "old");
}

TEST_F(ReplaceTest, AMissingTargetKeepsTheTemporaryFile) {
  write_file("A!TEMP!!.TMP", "new");
  EXPECT_EQ(replace_file("A!TEMP!!.TMP", "GONE.BAS"), Error::file_not_found);
  EXPECT_EQ(read_file("A!TEMP!!.TMP"), "new");
}

TEST_F(ReplaceTest, CopiesAcrossFileSystems) {
  struct stat here, shm;
  if (stat(".", &here) != 0 || stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev) {
    GTEST_SKIP() << "needs /dev/shm on another file system";
  }
  char pattern[] = "/dev/shm/colvane-fs-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::string target = std::string(pattern) + "/IN.BAS";
  write_file(target, "old");
  ASSERT_EQ(chmod(target.c_str(), 0604), 0);
  write_file("A!TEMP!!.TMP", "new");
  EXPECT_EQ(replace_file("A!TEMP!!.TMP", target), Error::none);
  EXPECT_EQ(read_file(target), "new");
  EXPECT_EQ(mode_of(target), 0604u);
  EXPECT_FALSE(exists("A!TEMP!!.TMP"));
  unlink(target.c_str());
  EXPECT_EQ(rmdir(pattern), 0) << "a file was left beside the target";
}

using ContentsTest = ScratchDirTest;

TEST_F(ContentsTest, ComparesBytes) {
  write_file("A", "same text");
  write_file("B", "same text");
  write_file("C", "same texT");
  write_file("D", "same");
  std::string big(3 * 1024 * 1024 + 5, 'x');
  write_file("E", big);
  big.back() = 'y';
  write_file("F", big);
  struct Case {
    const char* a;
    const char* b;
    Error error;
    bool same;
  } cases[] = {
      {"A", "B", Error::none, true},  {"A", "C", Error::none, false},
      {"A", "D", Error::none, false}, {"E", "E", Error::none, true},
      {"E", "F", Error::none, false}, {"A", "GONE", Error::file_not_found, false},
  };
  for (const Case& c : cases) {
    bool same = !c.same;
    EXPECT_EQ(compare_files(c.a, c.b, same), c.error) << c.a << " " << c.b;
    EXPECT_EQ(same, c.same) << c.a << " " << c.b;
  }
}

TEST_F(ContentsTest, RemovesAFile) {
  write_file("A!TEMP!!.TMP", "");
  EXPECT_EQ(remove_file("A!TEMP!!.TMP"), Error::none);
  EXPECT_FALSE(exists("A!TEMP!!.TMP"));
  EXPECT_EQ(remove_file("A!TEMP!!.TMP"), Error::file_not_found);
}

TEST_F(ContentsTest, LocksTheCurrentDirectoryOnce) {
  bool taken = false;
  EXPECT_EQ(lock_current_directory(0, taken), Error::none);
  EXPECT_TRUE(taken);
  EXPECT_EQ(lock_current_directory(-1, taken), Error::none);
  EXPECT_TRUE(taken);
}

}  // namespace
}  // namespace colvane
