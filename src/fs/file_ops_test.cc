/*
 * Tests the errno table, then the checks, removal and locking of file_ops against real files,
 * links and directories. The table-driven cases run in order on one set of files, so a case can
 * depend on what an earlier one did. Where a result depends on permissions, either the mode has no
 * write bit at all, which binds root as well, or the test is skipped for root.
 */
#include "fs/file_ops.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "fs/descriptor.h"
#include "fs/errors.h"
#include "scratch_dir.h"

namespace colvane {
namespace {

// EIO and ENXIO stand for the numbers the switch does not list and reach its default.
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

// Uses EXPECT instead of ASSERT because gtest's fatal assertions can only return from a function
// without a result. After a failure the caller gets a zero id.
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
  // The identity is taken by name before the cases run; the removal compares device and inode, not
  // the name.
  FileId open_file = id_of("OPEN.TMP");
  struct Case {
    const char* path;
    Error error;
    // `kept` is whether the name still exists afterwards. The first file is listed twice: the
    // first case removes it, so the second finds nothing there.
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
  // A refused removal must leave the contents alone too, not just the name.
  EXPECT_EQ(read_file("RO.TMP"), "old");
  EXPECT_TRUE(exists("TARGET"));
}

using ReplaceTest = ScratchDirTest;

TEST_F(ReplaceTest, ChecksBeforeReplacing) {
  write_file("IN.BAS", "");
  write_file("RO.BAS", "");
  ASSERT_EQ(chmod("RO.BAS", 0444), 0);
  ASSERT_EQ(mkdir("DIR", 0755), 0);
  // The target goes through DIR and back, so the path read from the link differs from the real one
  // and the last expectation can see that it was simplified.
  ASSERT_EQ(symlink("DIR/../IN.BAS", "LINK.BAS"), 0);
  // LINK.BAS leads to this same file, so the open-file check must refuse both names.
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
  // The names in the table have no directory part, so each is also an entry of this open directory
  // and can serve as both name and path.
  UniqueFd here = open_directory("");
  ASSERT_TRUE(here.is_open());
  for (const Case& c : cases) {
    std::string real;
    EXPECT_EQ(check_replaceable(c.path, c.open_file, real), c.error) << c.path;
    // Through the open directory, as in place checks its entries: the same.
    EXPECT_EQ(check_replaceable_at(here.get(), c.path, c.path, c.open_file), c.error) << c.path;
  }
  std::string real;
  ASSERT_EQ(check_replaceable("LINK.BAS", nullptr, real), Error::none);
  // The replacement must go to the target: renaming a new file over LINK.BAS itself would replace
  // the link and leave IN.BAS as it was.
  EXPECT_EQ(real, dir_ + "/IN.BAS");
}

TEST_F(ReplaceTest, NotWritableByThisUserIsAnAccessError) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write every file";
  ASSERT_EQ(mkdir("LOCKED", 0755), 0);
  write_file("LOCKED/IN.BAS", "");
  // Mode 0555 still allows the file to be found and looked at, but not a new entry to be put in
  // its place, so the directory is what refuses.
  ASSERT_EQ(chmod("LOCKED", 0555), 0);
  std::string real;
  EXPECT_EQ(check_replaceable("LOCKED/IN.BAS", nullptr, real), Error::access_error);
  UniqueFd locked = open_directory("LOCKED");
  ASSERT_TRUE(locked.is_open());
  EXPECT_EQ(check_replaceable_at(locked.get(), "IN.BAS", "LOCKED/IN.BAS", nullptr),
            Error::access_error);
}

using ContentsTest = ScratchDirTest;

TEST(DescriptorsAllowed, IsTheSoftLimit) {
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  // Without a limit the function gives SIZE_MAX, which need not equal RLIM_INFINITY, so only a
  // finite limit is compared.
  if (limit.rlim_cur != RLIM_INFINITY) {
    EXPECT_EQ(descriptors_allowed(), limit.rlim_cur);
  }
}

TEST_F(ContentsTest, LocksTheCurrentDirectoryOnce) {
  bool taken = false;
  EXPECT_EQ(lock_directory("", 0, taken), Error::none);
  EXPECT_TRUE(taken);
  // The directory has a new spelling and the patience is now unlimited. If the second call did not
  // recognise the device and inode it already holds, it would block on the test's own lock and
  // never return.
  EXPECT_EQ(lock_directory(".", -1, taken), Error::none);
  EXPECT_TRUE(taken);
}

}  // namespace
}  // namespace colvane
