#include "fs/file_ops.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "fs/errors.h"
#include "fs/scratch_dir_for_tests.h"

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

using RenameTest = ScratchDirTest;

TEST_F(RenameTest, AnEmptyNameIsStatusTwo) {
  write_file("OLD", "x");
  EXPECT_EQ(rename_file("", "NEW"), 2);
  EXPECT_EQ(rename_file("OLD", ""), 2);
  EXPECT_EQ(rename_file("OLD", "   "), 2);
  EXPECT_TRUE(exists("OLD"));
  EXPECT_FALSE(exists("NEW"));
}

TEST_F(RenameTest, RenamesAndRefusesToReplace) {
  write_file("A!TEMP!!.TMP", "new");
  write_file("KEPT", "kept");
  EXPECT_NE(rename_file("A!TEMP!!.TMP", "kept"), 0);
  EXPECT_EQ(read_file("KEPT"), "kept");
  EXPECT_NE(rename_file("NONE", "OTHER"), 0);
  EXPECT_NE(rename_file("A!TEMP!!.TMP", "NODIR/X"), 0);
  EXPECT_EQ(rename_file("a!temp!!.tmp  ", "FOO.BAS  "), 0);
  EXPECT_FALSE(exists("A!TEMP!!.TMP"));
  EXPECT_EQ(read_file("FOO.BAS"), "new");
}

using DeleteTest = ScratchDirTest;

TEST_F(DeleteTest, RefusesBadNames) {
  write_file("OK", "");
  const char* bad[] = {"A\"B", "A+B", "A,B", "A;B", "A<B",  "A=B",   "AB:C",
                       "A>B",  "A[B", "A]B", "A|B", "A\tB", "C::OK", "\x1F"};
  for (const char* name : bad) EXPECT_EQ(delete_files(name, nullptr), Error::bad_file_name) << name;
  EXPECT_EQ(delete_files(std::string("A\0B", 3), nullptr), Error::bad_file_name);
  EXPECT_EQ(delete_files(std::string(129, 'N'), nullptr), Error::bad_file_name);
  EXPECT_EQ(delete_files(std::string(128, 'N'), nullptr), Error::file_not_found);
  // A drive letter and its colon are allowed in front.
  EXPECT_EQ(delete_files("C:OK", nullptr), Error::file_not_found);
  EXPECT_TRUE(exists("OK"));
}

TEST_F(DeleteTest, NothingMatchingIsFileNotFound) {
  EXPECT_EQ(delete_files("NONE.BAS", nullptr), Error::file_not_found);
  EXPECT_EQ(delete_files("*.BAS", nullptr), Error::file_not_found);
  EXPECT_EQ(delete_files("NODIR/*.BAS", nullptr), Error::file_not_found);
  EXPECT_EQ(delete_files("", nullptr), Error::file_not_found);
}

TEST_F(DeleteTest, DeletesANameFieldsFile) {
  write_file("FOO.BAS", "");
  EXPECT_EQ(delete_files("FOO.BAS     ", nullptr), Error::none);
  EXPECT_FALSE(exists("FOO.BAS"));
}

TEST_F(DeleteTest, ReadOnlyIsAnAccessErrorEvenForRoot) {
  write_file("RO.BAS", "old");
  ASSERT_EQ(chmod("RO.BAS", 0444), 0);
  EXPECT_EQ(delete_files("RO.BAS", nullptr), Error::access_error);
  EXPECT_EQ(read_file("RO.BAS"), "old");
}

TEST_F(DeleteTest, AFileOpenHereIsAlreadyOpen) {
  write_file("OPEN.BAS", "");
  FileId id;
  ASSERT_TRUE(file_id("OPEN.BAS", id));
  EXPECT_EQ(delete_files("open.bas", &id), Error::file_already_open);
  EXPECT_TRUE(exists("OPEN.BAS"));
}

TEST_F(DeleteTest, WildcardsDeleteEveryNormalMatchOnly) {
  write_file("A.BAS", "");
  write_file("b.bas", "");
  write_file("C.TXT", "");
  write_file(".H.BAS", "");
  ASSERT_EQ(mkdir("D.BAS", 0755), 0);
  ASSERT_EQ(symlink("C.TXT", "L.BAS"), 0);
  EXPECT_EQ(delete_files("*.BAS", nullptr), Error::none);
  EXPECT_FALSE(exists("A.BAS"));
  EXPECT_FALSE(exists("b.bas"));
  EXPECT_TRUE(exists("C.TXT"));
  EXPECT_TRUE(exists(".H.BAS"));
  EXPECT_TRUE(exists("D.BAS"));
  EXPECT_TRUE(exists("L.BAS"));
}

TEST_F(DeleteTest, ANameWithoutWildcardsDeletesOneFile) {
  write_file("FOO.BAS", "");
  write_file("foo.bas", "");
  EXPECT_EQ(delete_files("Foo.Bas", nullptr), Error::none);
  EXPECT_FALSE(exists("FOO.BAS"));
  EXPECT_TRUE(exists("foo.bas"));
}

TEST_F(DeleteTest, OnlyNormalFilesAreDeletedByName) {
  ASSERT_EQ(mkdir("DIR", 0755), 0);
  write_file("TARGET", "");
  ASSERT_EQ(symlink("TARGET", "LINK"), 0);
  EXPECT_EQ(delete_files("DIR", nullptr), Error::file_not_found);
  EXPECT_EQ(delete_files("LINK", nullptr), Error::file_not_found);
  EXPECT_TRUE(exists("LINK"));
}

TEST_F(DeleteTest, DeletesInAnotherDirectory) {
  ASSERT_EQ(mkdir("Sub", 0755), 0);
  write_file("Sub/X.BAS", "");
  EXPECT_EQ(delete_files("SUB/*.BAS", nullptr), Error::none);
  EXPECT_FALSE(exists("Sub/X.BAS"));
}

using ReplaceTest = ScratchDirTest;

TEST_F(ReplaceTest, ChecksBeforeReplacing) {
  write_file("IN.BAS", "");
  write_file("RO.BAS", "");
  ASSERT_EQ(chmod("RO.BAS", 0444), 0);
  FileId id;
  ASSERT_TRUE(file_id("IN.BAS", id));
  EXPECT_EQ(check_replaceable("in.bas", nullptr), Error::none);
  EXPECT_EQ(check_replaceable("IN.BAS", &id), Error::file_already_open);
  EXPECT_EQ(check_replaceable("RO.BAS", nullptr), Error::access_error);
  EXPECT_EQ(check_replaceable("GONE.BAS", nullptr), Error::file_not_found);
  ASSERT_EQ(mkdir("DIR", 0755), 0);
  EXPECT_EQ(check_replaceable("DIR", nullptr), Error::file_not_found);
}

TEST_F(ReplaceTest, NotWritableByThisUserIsAnAccessError) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write every file";
  ASSERT_EQ(mkdir("LOCKED", 0755), 0);
  write_file("LOCKED/IN.BAS", "");
  ASSERT_EQ(chmod("LOCKED", 0555), 0);
  EXPECT_EQ(check_replaceable("LOCKED/IN.BAS", nullptr), Error::access_error);
}

TEST_F(ReplaceTest, TakesThePlaceAndThePermissions) {
  write_file("IN.BAS", "old");
  ASSERT_EQ(chmod("IN.BAS", 0640), 0);
  write_file("A!TEMP!!.TMP", "new");
  ASSERT_EQ(chmod("A!TEMP!!.TMP", 0666), 0);
  EXPECT_EQ(replace_file("A!TEMP!!.TMP", "in.bas"), Error::none);
  EXPECT_EQ(read_file("IN.BAS"), "new");
  EXPECT_EQ(mode_of("IN.BAS"), 0640u);
  EXPECT_FALSE(exists("A!TEMP!!.TMP"));
}

TEST_F(ReplaceTest, ALinkStaysALink) {
  ASSERT_EQ(mkdir("REAL", 0755), 0);
  write_file("REAL/IN.BAS", "old");
  ASSERT_EQ(symlink("REAL/IN.BAS", "LINK.BAS"), 0);
  write_file("A!TEMP!!.TMP", "new");
  EXPECT_EQ(replace_file("A!TEMP!!.TMP", "LINK.BAS"), Error::none);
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
  Error error = Error::none;
  EXPECT_TRUE(same_contents("A", "B", error));
  EXPECT_FALSE(same_contents("A", "C", error));
  EXPECT_FALSE(same_contents("A", "D", error));
  EXPECT_TRUE(same_contents("E", "E", error));
  EXPECT_FALSE(same_contents("E", "F", error));
  EXPECT_EQ(error, Error::none);
  EXPECT_FALSE(same_contents("A", "GONE", error));
  EXPECT_EQ(error, Error::file_not_found);
}

TEST_F(ContentsTest, RemovesAFile) {
  write_file("A!TEMP!!.TMP", "");
  EXPECT_EQ(remove_file("A!TEMP!!.TMP"), Error::none);
  EXPECT_FALSE(exists("A!TEMP!!.TMP"));
  EXPECT_EQ(remove_file("A!TEMP!!.TMP"), Error::file_not_found);
}

TEST_F(ContentsTest, LocksTheCurrentDirectoryOnce) {
  EXPECT_EQ(lock_current_directory(), Error::none);
  EXPECT_EQ(lock_current_directory(), Error::none);
}

}  // namespace
}  // namespace colvane
