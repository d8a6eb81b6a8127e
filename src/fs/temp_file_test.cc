/*
 * Runs the temporary-file functions against real files in a scratch directory and judges them by
 * what is left on disk: text, mode, attributes and which names exist. The replacement tests follow
 * one path: open the target and record its state, create the temporary file, write and flush it,
 * adopt the target's attributes, then commit. Interference is staged between the last two steps,
 * where the recorded state must expose it. Other cases cover names already occupied, batch
 * syncing, and the sweep of hidden files whose process has ended.
 */
#include "fs/temp_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "scratch_dir.h"

namespace colvane {
namespace {

// Holds one replacement in progress. Tests that loop over cases reuse these members, so each round
// has to discard its temporary file before the next one is created.
class TempFileTest : public ScratchDirTest {
 protected:
  // Opens `name` as an input would be: its descriptor and what it was.
  void open_target(const std::string& name) {
    target_.reset(open(name.c_str(), O_RDONLY));
    ASSERT_TRUE(target_.is_open());
    struct stat info;
    ASSERT_EQ(fstat(target_.get(), &info), 0);
    // Taken from the descriptor, not the name, so it describes the very file that was opened even
    // if the name is changed later.
    state_ = file_state(info);
  }
  void write_temp(const std::string& text) {
    ASSERT_EQ(write_line(out_, 0, text), Error::none);
    // The flush matters: temp_equals and read_file look at the file itself and would miss a line
    // still in the buffer.
    ASSERT_EQ(flush_output(out_), Error::none);
  }
  TempFile temp_;
  OutputFile out_;
  UniqueFd target_;
  FileState state_;
};

TEST_F(TempFileTest, TakesThePlaceOwnerModeAndAttributesOfItsTarget) {
  write_file("IN.BAS", "old\r\n");
  ASSERT_EQ(chmod("IN.BAS", 0640), 0);
  // Not every file system takes user attributes; where this fails, the attribute check at the end
  // is skipped.
  bool attributes = setxattr("IN.BAS", "user.colvane", "kept", 4, 0) == 0;
  open_target("IN.BAS");
  ASSERT_EQ(create_named_temp("", "A!TEMP!!.TMP", temp_, out_), Error::none);
  EXPECT_EQ(mode_of("A!TEMP!!.TMP"), 0600u);
  write_temp("new");
  // Starts as true so that the call has to clear it. "old" and "new" both make 5 bytes with CR LF,
  // so equal sizes cannot settle the answer and the bytes must be compared.
  bool same = true;
  EXPECT_EQ(temp_equals(out_, target_.get(), state_, same), Error::none);
  EXPECT_FALSE(same);
  EXPECT_EQ(adopt_target(out_, target_.get()), Error::none);
  EXPECT_EQ(commit_temp(temp_, out_, "IN.BAS", state_), Error::none);
  EXPECT_EQ(read_file("IN.BAS"), "new\r\n");
  EXPECT_EQ(mode_of("IN.BAS"), 0640u);
  EXPECT_FALSE(exists("A!TEMP!!.TMP"));
  if (attributes) {
    // Zero-filled because the attribute is stored as 4 bytes without a terminator, which
    // EXPECT_STREQ needs.
    char value[8] = {};
    EXPECT_EQ(getxattr("IN.BAS", "user.colvane", value, sizeof value), 4);
    EXPECT_STREQ(value, "kept");
  }
}

// Whoever acts between the writing and the rename, the rename is refused
// and touches nothing.
TEST_F(TempFileTest, RefusesWhenANameNoLongerDenotesItsFile) {
  struct Case {
    const char* what;
    void (*act)();
  } cases[] = {
      {"temporary name swapped for a link",
       [] {
         unlink("A!TEMP!!.TMP");
         ASSERT_EQ(symlink("ELSEWHERE", "A!TEMP!!.TMP"), 0);
       }},
      {"target saved anew", [] { ASSERT_EQ(rename("NEWER", "IN.BAS"), 0); }},
      {"target written in place",
       [] {
         // The name still leads to the same file here; what gives the change away is its state,
         // such as the size going from 5 to 9 bytes.
         int fd = open("IN.BAS", O_WRONLY | O_APPEND);
         ASSERT_EQ(write(fd, "more", 4), 4);
         close(fd);
       }},
      {"target gone", [] { ASSERT_EQ(unlink("IN.BAS"), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file("IN.BAS", "old\r\n");
    write_file("NEWER", "newer\r\n");
    write_file("ELSEWHERE", "elsewhere\r\n");
    open_target("IN.BAS");
    ASSERT_EQ(create_named_temp("", "A!TEMP!!.TMP", temp_, out_), Error::none);
    write_temp("new");
    ASSERT_EQ(adopt_target(out_, target_.get()), Error::none);
    c.act();
    EXPECT_EQ(commit_temp(temp_, out_, "IN.BAS", state_), Error::file_already_open);
    EXPECT_EQ(read_file("ELSEWHERE"), "elsewhere\r\n");
    make_private(out_);
    EXPECT_EQ(discard_temp(temp_, out_), Error::none);
    unlink("IN.BAS");
    // Needed after the link case: the name no longer denotes the temporary file, so discard_temp
    // leaves the link standing. In the other cases the name is already gone and the result is
    // ignored.
    unlink("A!TEMP!!.TMP");
  }
}

TEST_F(TempFileTest, NamedTempClearsWhatStandsAtItsName) {
  // A witness for the two link cases: writing, truncating or changing the mode through either link
  // would show up in its text or its 0600.
  write_file("SECRET", "secret");
  ASSERT_EQ(chmod("SECRET", 0600), 0);
  struct Case {
    const char* what;
    void (*plant)();
    Error error;
  } cases[] = {
      {"nothing", [] {}, Error::none},
      {"a file", [] { write_file("A!TEMP!!.TMP", "old"); }, Error::none},
      {"a link", [] { ASSERT_EQ(symlink("SECRET", "A!TEMP!!.TMP"), 0); }, Error::none},
      {"a hard link", [] { ASSERT_EQ(link("SECRET", "A!TEMP!!.TMP"), 0); }, Error::none},
      {"a FIFO", [] { ASSERT_EQ(mkfifo("A!TEMP!!.TMP", 0666), 0); }, Error::none},
      {"a directory", [] { ASSERT_EQ(mkdir("A!TEMP!!.TMP", 0755), 0); }, Error::file_already_open},
  };
  // Made by the directory's name, or in the open directory as in place.
  UniqueFd here = open_directory("");
  ASSERT_TRUE(here.is_open());
  for (bool at_open_directory : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      SCOPED_TRACE(at_open_directory ? "in an open directory" : "by its directory's name");
      c.plant();
      EXPECT_EQ(at_open_directory ? create_named_temp_at(here.get(), "A!TEMP!!.TMP", temp_, out_)
                                  : create_named_temp("", "A!TEMP!!.TMP", temp_, out_),
                c.error);
      EXPECT_EQ(read_file("SECRET"), "secret");
      EXPECT_EQ(mode_of("SECRET"), 0600u);
      if (c.error == Error::none) {
        write_temp("mine");
        EXPECT_EQ(read_file("A!TEMP!!.TMP"), "mine\r\n");
        EXPECT_EQ(discard_temp(temp_, out_), Error::none);
      }
      // After success the discard has freed the name; after a refusal the planted directory must
      // still be there.
      EXPECT_EQ(exists("A!TEMP!!.TMP"), c.error != Error::none);
    }
    // The directory case comes last in the table because its obstacle outlives it; removing it
    // here lets the second round start with a free name.
    rmdir("A!TEMP!!.TMP");
  }
}

// Many files synced side by side: all durable, or the first that failed
// in their order named, whichever thread met it.
TEST_F(TempFileTest, SyncsManyFilesAndNamesTheFirstThatFailed) {
  constexpr std::size_t kFiles = 40;
  std::vector<OutputFile> files(kFiles);
  std::vector<OutputFile*> outs;
  for (std::size_t i = 0; i < kFiles; ++i) {
    std::string name = std::to_string(i);
    name.insert(0, 1, 'F');
    files[i].fd.reset(open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600));
    ASSERT_TRUE(files[i].fd.is_open());
    // These outputs are set up without attach_output, so the buffer is sized by hand. Each line,
    // at most 5 bytes, fits in it and stays unwritten until sync_outputs flushes it.
    files[i].buffer.resize(64);
    ASSERT_EQ(write_line(files[i], 0, name), Error::none);
    outs.push_back(&files[i]);
  }
  std::size_t first_failed = 0;
  EXPECT_EQ(sync_outputs(outs, first_failed), Error::none);
  EXPECT_EQ(first_failed, kFiles);
  EXPECT_EQ(read_file("F7"), "F7\r\n");
  // An empty batch must still set the index, here from 40 down to 0, the size of the list.
  EXPECT_EQ(sync_outputs({}, first_failed), Error::none);
  EXPECT_EQ(first_failed, 0u);
  // Descriptors that are no file fail their sync.
  for (std::size_t bad : {std::size_t{29}, std::size_t{13}, kFiles - 1}) files[bad].fd.reset();
  EXPECT_NE(sync_outputs(outs, first_failed), Error::none);
  // Files 29, 13 and 39 were closed in that order, so 13 is the lowest index but not the first one
  // closed.
  EXPECT_EQ(first_failed, 13u);
}

TEST_F(TempFileTest, HiddenTempsAreUniqueAndStaleOnesGo) {
  // A process that has ended, and one that still runs (this one's parent).
  pid_t gone = fork();
  // _exit skips the exit handlers and stdio flushing that the child inherited from the test
  // process.
  if (gone == 0) _exit(0);
  // Until it is reaped, an ended child keeps its process id and would still look present to a
  // check by id.
  waitpid(gone, nullptr, 0);
  std::string stale = ".A!TEMP!!." + std::to_string(gone) + ".0";
  std::string live = ".A!TEMP!!." + std::to_string(getppid()) + ".3";
  write_file(stale, "");
  write_file(live, "");
  write_file(".A!TEMP!!.x", "");
  ASSERT_EQ(create_hidden_temp("", temp_, out_), Error::none);
  TempFile second;
  OutputFile second_out;
  ASSERT_EQ(create_hidden_temp("", second, second_out), Error::none);
  // The second creation happens while the first file is still held, so its name must differ
  // although both carry the same process id.
  EXPECT_NE(temp_.name, second.name);
  EXPECT_TRUE(is_hidden_temp_name(temp_.name));
  EXPECT_EQ(mode_of(temp_.name), 0600u);
  EXPECT_FALSE(exists(stale));
  EXPECT_TRUE(exists(live));
  EXPECT_TRUE(exists(".A!TEMP!!.x"));
  EXPECT_EQ(discard_temp(temp_, out_), Error::none);
  EXPECT_EQ(discard_temp(second, second_out), Error::none);
  EXPECT_FALSE(is_hidden_temp_name(".A!TEMP!!."));
  EXPECT_FALSE(is_hidden_temp_name("A!TEMP!!.12"));
  // Digits straight after the prefix are enough; the second dot and number of a generated name are
  // not required.
  EXPECT_TRUE(is_hidden_temp_name(".A!TEMP!!.12"));
}

}  // namespace
}  // namespace colvane
