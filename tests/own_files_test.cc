// The run's own files, the temporary file and the error file, against what
// others leave at their names: links to files elsewhere, hard links to
// inputs, FIFOs, directories, leftovers of earlier runs; and what a
// replaced file keeps. Nothing outside the
// run's own files changes in bytes, owner or mode, every input holds its old
// or its new text, and every run ends within its time with its message.
#include <gtest/gtest.h>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <set>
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
      {"a link to a later input", [](const SharedDirectory& d) { plant_symlink("B.BAS", d.at("A!TEMP!!.TMP")); },
       true},
      {"a FIFO", [](const SharedDirectory& d) { ASSERT_EQ(::mkfifo(d.at("A!TEMP!!.TMP").c_str(), 0666), 0); },
       true},
      {"a directory", [](const SharedDirectory& d) { d.box.mkdir("run/A!TEMP!!.TMP"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SharedDirectory d;
    c.plant(d);
    TimedResult result = run_timed(d.run, {"S.CTL", "*.BAS"}, 60);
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
    TimedResult result = run_timed(d.run, c.args, 60);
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
      EXPECT_EQ(result.err.substr(0, 33), "colvane: A.ERR: File already open");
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
  TimedResult result = run_timed(box.path("shared"), {"S.CTL", "*.BAS"}, 60, {}, true);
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

using Attributes = std::map<std::string, std::string>;

// The extended attributes of the file at `path`, names and values.
Attributes attributes_of(const std::string& path) {
  Attributes found;
  char names[4096];
  ssize_t size = ::listxattr(path.c_str(), names, sizeof names);
  for (ssize_t at = 0; at < size; at += static_cast<ssize_t>(std::string(names + at).size()) + 1) {
    char value[4096];
    ssize_t length = ::getxattr(path.c_str(), names + at, value, sizeof value);
    if (length >= 0) found[names + at] = std::string(value, static_cast<std::size_t>(length));
  }
  return found;
}

// An access ACL that also lets user 65534 read and write: the format the
// kernel keeps in system.posix_acl_access (version 2, then tag, permission
// and id of each entry, little-endian).
std::string acl_with_nobody() {
  struct Entry {
    unsigned short tag, permission;
    unsigned id;
  } entries[] = {{0x01, 6, ~0u}, {0x02, 6, kNobody}, {0x04, 4, ~0u}, {0x10, 6, ~0u}, {0x20, 4, ~0u}};
  std::string bytes;
  auto put = [&](unsigned value, int size) {
    for (int i = 0; i < size; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xff);
  };
  put(2, 4);
  for (const Entry& entry : entries) {
    put(entry.tag, 2);
    put(entry.permission, 2);
    put(entry.id, 4);
  }
  return bytes;
}

// A replaced file keeps its extended attributes, an ACL among them, in place
// and when a copy-mode run replaces its input through a hidden temporary file.
TEST(OwnFiles, AReplacedFileKeepsItsExtendedAttributes) {
  const std::vector<std::vector<std::string>> commands = {{"S.CTL", "*.BAS"},
                                                          {"S.CTL", "A.BAS", "A!TEMP!!.TMP"}};
  for (const std::vector<std::string>& args : commands) {
    SCOPED_TRACE(args.back());
    Sandbox box;
    box.write("S.CTL", kControl);
    box.write("A.BAS", kMessyA);
    const std::string path = box.path("A.BAS");
    const std::string note = "kept\0with a NUL";
    if (::setxattr(path.c_str(), "user.note", note.data(), note.size(), 0) != 0) {
      GTEST_SKIP() << "this file system takes no user attributes (" << std::strerror(errno) << ")";
    }
    const std::string acl = acl_with_nobody();
    bool with_acl = ::setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
    Attributes before = attributes_of(path);
    ino_t inode = lstat_of(path).st_ino;
    Result result = box.run(args);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(box.read("A.BAS"), kTidyA);
    EXPECT_NE(lstat_of(path).st_ino, inode);
    EXPECT_EQ(attributes_of(path), before);
    EXPECT_EQ(attributes_of(path)["user.note"], note);
    if (with_acl) {
      EXPECT_EQ(attributes_of(path)["system.posix_acl_access"], acl);
    }
  }
}

// The hidden temporary files ".A!TEMP!!.<pid>.<n>" that a process of this
// user left when it died go at the next replacement in their directory;
// those of a live process, of another user, or that are no plain file stay.
TEST(OwnFiles, HiddenTemporaryFilesOfADeadRunAreSwept) {
  pid_t dead = ::fork();
  if (dead == 0) _exit(0);
  ASSERT_GT(dead, 0);
  ::waitpid(dead, nullptr, 0);
  const std::string of_dead = ".A!TEMP!!." + std::to_string(dead);
  const std::string of_live = ".A!TEMP!!." + std::to_string(::getpid());
  Sandbox box;
  box.write("S.CTL", kControl);
  box.write("A.BAS", kMessyA);
  struct Case {
    std::string name;
    bool swept;
    std::function<void(const std::string& path)> make;
  } cases[] = {
      {of_dead + ".0", true, [&](const std::string& path) { box.write(path, "left by a killed run"); }},
      {of_dead + ".17", true, [&](const std::string& path) { box.write(path, "", 0600); }},
      {of_live + ".0", false, [&](const std::string& path) { box.write(path, "still being written"); }},
      {of_dead + ".1", false, [&](const std::string& path) { plant_symlink("A.BAS", box.path(path)); }},
      {of_dead + ".2", false, [&](const std::string& path) { box.mkdir(path); }},
      {of_dead + ".3", false,
       [&](const std::string& path) {
         box.write(path, "a second name");
         ASSERT_EQ(::link(box.path(path).c_str(), box.path("SECOND").c_str()), 0);
       }},
      {".A!TEMP!!.x" + std::to_string(dead), false, [&](const std::string& path) { box.write(path, "x"); }},
      {".a!temp!!." + std::to_string(dead) + ".0", false,
       [&](const std::string& path) { box.write(path, "y"); }},
  };
  for (const Case& c : cases) c.make(c.name);
  bool as_root = ::geteuid() == 0;
  const std::string of_other = of_dead + ".4";
  if (as_root) {
    box.write(of_other, "another user's");
    ASSERT_EQ(::chown(box.path(of_other).c_str(), kNobody, kNogroup), 0);
  }
  Result result = box.run({"S.CTL", "A.BAS", "A!TEMP!!.TMP"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(box.read("A.BAS"), kTidyA);
  // What stays of the hidden names is what was not to be swept, and no file
  // of this run.
  std::set<std::string> kept, expected;
  for (const Case& c : cases) {
    if (!c.swept) expected.insert(c.name);
  }
  if (as_root) expected.insert(of_other);
  DIR* dir = ::opendir(box.dir().c_str());
  while (const dirent* entry = ::readdir(dir)) {
    if (strncasecmp(entry->d_name, ".A!TEMP!!.", 10) == 0) kept.insert(entry->d_name);
  }
  ::closedir(dir);
  EXPECT_EQ(kept, expected);
  if (as_root) {
    EXPECT_EQ(box.read(of_other), "another user's");
  }
}

}  // namespace
}  // namespace blackbox
