// The run's own files, the temporary file and the error file, against what
// others leave at their names: links to files elsewhere, hard links to
// inputs, FIFOs, directories, leftovers of earlier runs. Nothing outside the
// run's own files changes in bytes, owner or mode, every input holds its old
// or its new text, and every run ends within its time with its message.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "fault_support.h"
#include "harness.h"
#include "support/timed_run.h"

namespace blackbox {
namespace {

const std::string kControl = crlf({"<INDENT>", "IF", "<OUTDENT>", "END IF"});
const std::string kErrControl = kControl + crlf({"<ERRFILE>"});
const std::string kMessyA = crlf({"  IF A", "x", "      END IF", "END IF"});
const std::string kTidyA = crlf({"IF A", "   x", "END IF", "END IF"});
const std::string kMessyB = crlf({"IF B", "y", "END IF"});
const std::string kTidyB = crlf({"IF B", "   y", "END IF"});
const std::string kSecret = "root's secret\n";
const std::string kRows = "Processing A.BAS         Line  4\n"
                          "END IF without IF in line  4\n"
                          "Processing B.BAS         Line  3\n";

struct stat lstat_of(const std::string& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info;
}

// run/ holds the inputs A.BAS and B.BAS (owned by the ordinary user, as in
// a shared directory) and the control files; outside/SECRET.TXT is root's,
// mode 0600.
struct SharedDirectory {
  Sandbox box;
  std::string run;
  SharedDirectory() : run(box.path("run")) {
    box.mkdir("run");
    box.mkdir("outside");
    box.write("outside/SECRET.TXT", kSecret, 0600);
    box.write("run/S.CTL", kControl);
    box.write("run/E.CTL", kErrControl);
    box.write("run/A.BAS", kMessyA, 0640);
    box.write("run/B.BAS", kMessyB, 0644);
    if (::geteuid() == 0) {
      for (const char* name : {"run/A.BAS", "run/B.BAS"}) {
        EXPECT_EQ(::chown(box.path(name).c_str(), kNobody, kNogroup), 0);
      }
    }
  }
  std::string at(const std::string& name) const { return run + "/" + name; }
  void expect_secret_untouched() const {
    EXPECT_EQ(box.read("outside/SECRET.TXT"), kSecret);
    struct stat info = lstat_of(box.path("outside/SECRET.TXT"));
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(info.st_uid, ::geteuid());
  }
  // Each input a regular file of its own with its old or, when replaced,
  // its new text, under its owner and mode.
  void expect_inputs(bool a_replaced, bool b_replaced) const {
    EXPECT_EQ(box.read("run/A.BAS"), a_replaced ? kTidyA : kMessyA);
    EXPECT_EQ(box.read("run/B.BAS"), b_replaced ? kTidyB : kMessyB);
    for (const char* name : {"A.BAS", "B.BAS"}) {
      struct stat info = lstat_of(at(name));
      EXPECT_TRUE(S_ISREG(info.st_mode)) << name;
      // A hard link planted at the error file's name is refused, and stays.
      if (!box.exists("run/A.ERR")) {
        EXPECT_EQ(info.st_nlink, 1u) << name;
      }
      if (::geteuid() == 0) {
        EXPECT_EQ(info.st_uid, kNobody) << name;
      }
    }
    EXPECT_EQ(lstat_of(at("A.BAS")).st_mode & 07777, 0640u);
  }
};

using Plant = std::function<void(const SharedDirectory&)>;

void plant_symlink(const std::string& target, const std::string& link) {
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
}

TEST(OwnFiles, WhateverStandsAtTheTemporaryName) {
  struct Case {
    const char* what;
    Plant plant;
    bool replaced;  // else the run stops with "File already open"
  } cases[] = {
      {"a leftover file of an earlier run",
       [](const SharedDirectory& d) { d.box.write("run/A!TEMP!!.TMP", "old text"); }, true},
      {"a link to a file elsewhere",
       [](const SharedDirectory& d) { plant_symlink("../outside/SECRET.TXT", d.at("A!TEMP!!.TMP")); },
       true},
      {"a hard link to a later input",
       [](const SharedDirectory& d) {
         ASSERT_EQ(::link(d.at("B.BAS").c_str(), d.at("A!TEMP!!.TMP").c_str()), 0);
       },
       true},
      {"a FIFO", [](const SharedDirectory& d) { ASSERT_EQ(::mkfifo(d.at("A!TEMP!!.TMP").c_str(), 0666), 0); },
       true},
      {"a directory", [](const SharedDirectory& d) { d.box.mkdir("run/A!TEMP!!.TMP"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SharedDirectory d;
    c.plant(d);
    TimedResult result = run_timed(d.run, {"S.CTL", "*.BAS"}, 10);
    ASSERT_FALSE(result.timed_out);
    d.expect_secret_untouched();
    d.expect_inputs(c.replaced, c.replaced);
    if (c.replaced) {
      EXPECT_EQ(result.exit_status, 0);
      EXPECT_EQ(result.out, kRows);
      EXPECT_FALSE(d.box.exists("run/A!TEMP!!.TMP"));
    } else {
      EXPECT_EQ(result.exit_status, 1);
      EXPECT_EQ(result.out.substr(0, 17), "Processing A.BAS ");
      EXPECT_TRUE(ends_with_failure_stop(result.out, "File already open")) << result.out;
      EXPECT_TRUE(S_ISDIR(lstat_of(d.at("A!TEMP!!.TMP")).st_mode));
    }
  }
}

// The error file is the run's own: settled against every listed file before
// anything is created, never written through a link, and never an input.
TEST(OwnFiles, TheErrorFileAgainstWhatStandsAtItsName) {
  const std::string kOldErrors = "old errors\r\n";
  struct Case {
    const char* what;
    Plant plant;
    std::vector<std::string> args;
    bool replaced;    // A.BAS; else refused with "File already open", nothing created
    std::string out;  // when replaced
  } cases[] = {
      {"a link to a file elsewhere",
       [](const SharedDirectory& d) { plant_symlink("../outside/SECRET.TXT", d.at("A.ERR")); },
       {"E.CTL", "*.BAS"}, false, ""},
      {"a hard link to a later input",
       [](const SharedDirectory& d) { ASSERT_EQ(::link(d.at("B.BAS").c_str(), d.at("A.ERR").c_str()), 0); },
       {"E.CTL", "*.BAS"}, false, ""},
      {"a FIFO",
       [](const SharedDirectory& d) { ASSERT_EQ(::mkfifo(d.at("A.ERR").c_str(), 0666), 0); },
       {"E.CTL", "*.BAS"}, false, ""},
      {"a file the mask selects too",
       [&](const SharedDirectory& d) { d.box.write("run/A.ERR", kOldErrors); },
       {"E.CTL", "A.*"}, true,
       "Processing A.BAS         Line  4\n"
       "END IF without IF in line  4\n"},
      {"the control file",
       [](const SharedDirectory& d) { d.box.write("run/A.ERR", kErrControl); },
       {"A.ERR", "A.*"}, false, ""},
      {"the copy-mode output",
       [](const SharedDirectory&) {},
       {"E.CTL", "A.BAS", "A.ERR"}, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SharedDirectory d;
    c.plant(d);
    std::vector<std::string> before = d.box.list("run");
    TimedResult result = run_timed(d.run, c.args, 10);
    ASSERT_FALSE(result.timed_out);
    d.expect_secret_untouched();
    d.expect_inputs(c.replaced, false);
    if (c.replaced) {
      EXPECT_EQ(result.exit_status, 0);
      EXPECT_EQ(result.out, c.out);
      EXPECT_EQ(d.box.read("run/A.ERR"), crlf({"END IF without IF in line  4"}));
    } else {
      EXPECT_EQ(result.exit_status, 1);
      EXPECT_EQ(result.out.find("Processing"), std::string::npos) << result.out;
      EXPECT_TRUE(ends_with_failure_stop(result.out, "File already open")) << result.out;
      EXPECT_EQ(d.box.list("run"), before);
    }
  }
}

// In a shared sticky directory, another user's file at the temporary name
// is not this user's to remove: the run stops before it touches anything.
TEST(OwnFiles, ATemporaryNameThisUserCannotRemove) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the files to two users";
  Sandbox box;
  box.mkdir("shared");
  ASSERT_EQ(::chmod(box.path("shared").c_str(), 01777), 0);
  ASSERT_EQ(::chmod(box.dir().c_str(), 0755), 0);
  box.write("shared/S.CTL", kControl);
  box.write("shared/A.BAS", kMessyA);
  box.write("shared/A!TEMP!!.TMP", "root's\n", 0644);
  ASSERT_EQ(::chown(box.path("shared/A.BAS").c_str(), kNobody, kNogroup), 0);
  TimedResult result = run_timed(box.path("shared"), {"S.CTL", "*.BAS"}, 10, {}, true);
  if (result.exit_status == kCannotRunAsUser) GTEST_SKIP() << "cannot run the binary as nobody";
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_TRUE(ends_with_failure_stop(result.out, "File already open")) << result.out;
  EXPECT_EQ(box.read("shared/A.BAS"), kMessyA);
  EXPECT_EQ(box.read("shared/A!TEMP!!.TMP"), "root's\n");
}

// A run that stops leaves its temporary file readable by nobody else, and
// the next run neither selects it by any spelling nor stops at it.
TEST(OwnFiles, ALeftoverTemporaryFileIsPrivateAndNeverAnInput) {
  Sandbox box;
  box.write("S.CTL", kControl);
  box.write("PASSWORD.BAS", kMessyB, 0400);
  Result stopped = box.run({"S.CTL", "*.BAS"});
  EXPECT_EQ(stopped.exit_status, 1);
  EXPECT_TRUE(ends_with_failure_stop(stopped.out, "Path/File access error"));
  EXPECT_EQ(box.read("A!TEMP!!.TMP"), kTidyB);
  EXPECT_EQ(lstat_of(box.path("A!TEMP!!.TMP")).st_mode & 07777, 0600u);

  ASSERT_EQ(::chmod(box.path("PASSWORD.BAS").c_str(), 0600), 0);
  box.write("a!temp!!.tmp", "someone's file\r\n");
  Result next = box.run({"S.CTL", "*.*"});
  EXPECT_EQ(next.exit_status, 0);
  EXPECT_EQ(next.out,
            "Processing PASSWORD.BAS  Line  3\n"
            "Processing S.CTL         Line  4\n");
  EXPECT_EQ(box.read("PASSWORD.BAS"), kTidyB);
  EXPECT_EQ(box.read("a!temp!!.tmp"), "someone's file\r\n");
  EXPECT_FALSE(box.exists("A!TEMP!!.TMP"));
}

}  // namespace
}  // namespace blackbox
