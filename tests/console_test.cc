// The console under strain: a standard output that fails (a reader gone, a
// full device, closed), diagnostics by the million, memory running out, a
// directory lock held by someone else, and file names that would drive the
// terminal. The run always does its work, never dies of a signal, and says
// on standard error what went wrong.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fault_support.h"
#include "harness.h"

namespace blackbox {
namespace {

const std::string kControl = crlf({"<INDENT>", "IF", "<OUTDENT>", "END IF"});
const std::string kErrControl = kControl + crlf({"<ERRFILE>"});
const std::string kMessy = crlf({"  IF A", "x", "      END IF", "END IF"});
const std::string kTidy = crlf({"IF A", "   x", "END IF", "END IF"});
const std::string kDiagnostic = "END IF without IF in line  4";

std::string numbered(int number) {
  char name[32];
  std::snprintf(name, sizeof name, "F%02d.BAS", number);
  return name;
}

enum class Stdout { reader_gone, full_device, closed };

struct Outcome {
  int exit_status = -1;
  std::string err;
};

// Runs colvane in `box` with standard output as `kind` says and standard
// error caught; SIGPIPE has its default action, as under a shell.
Outcome run_with_stdout(const Sandbox& box, const std::vector<std::string>& args, Stdout kind) {
  int err_pipe[2], out_pipe[2];
  if (::pipe2(err_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  // The reader is gone before the first byte is written.
  ::close(out_pipe[0]);
  int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  Launch launch{box.dir(), args, {}, false, kDevNull, kClosed, err_pipe[1]};
  if (kind == Stdout::reader_gone) launch.out = out_pipe[1];
  if (kind == Stdout::full_device) launch.out = full;
  pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    exec_colvane(launch);
  }
  ::close(full);
  ::close(err_pipe[1]);
  ::close(out_pipe[1]);
  Outcome outcome;
  outcome.err = detail::drain(err_pipe[0]);
  ::close(err_pipe[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  outcome.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return outcome;
}

TEST(Console, AFailedStandardOutputStopsNothingAndEndsWithStatusOne) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  struct Case {
    Stdout kind;
    const char* said;
  } cases[] = {
      {Stdout::reader_gone, "colvane: cannot write standard output (Broken pipe)"},
      {Stdout::full_device, "colvane: cannot write standard output (No space left on device)"},
      {Stdout::closed, "colvane: standard output is closed (Bad file descriptor)"},
  };
  for (const Case& c : cases) {
    Sandbox box;
    box.write("S.CTL", kErrControl);
    for (int i = 0; i < 50; ++i) box.write(numbered(i), kMessy);
    Outcome launch = run_with_stdout(box, {"S.CTL", "*.BAS"}, c.kind);
    SCOPED_TRACE(c.said);
    EXPECT_EQ(launch.exit_status, 1);
    const std::string said = std::string(c.said) +
                             "; the run goes on without it and ends with exit status 1\n";
    EXPECT_EQ(launch.err, said);
    int tidy = 0;
    for (int i = 0; i < 50; ++i) tidy += box.read(numbered(i)) == kTidy;
    EXPECT_EQ(tidy, 50);
    // Every diagnostic reached the error file, and nothing meant for the
    // console did.
    std::vector<std::string> rows(50, kDiagnostic);
    EXPECT_EQ(box.read("F00.ERR"), crlf(rows));
    EXPECT_EQ(box.list().size(), 52u);
  }
}

// Redirected, a file's diagnostics wait for its Processing row; three
// million of them, some 100 MB of text, must not take the memory they fill.
TEST(Console, HeldDiagnosticsStayWithinAFewMegabytes) {
#ifdef COLVANE_SANITIZED
  GTEST_SKIP() << "the sanitizers' own memory would hide the run's";
#endif
  Sandbox box;
  box.write("S.CTL", crlf({"<INDENT>", "FOR", "<OUTDENT>", "NEXT"}));
  std::string input;
  for (int i = 0; i < 3'000'000; ++i) input += "NEXT\r\n";
  box.write("IN.BAS", input);
  int out_pipe[2];
  ASSERT_EQ(::pipe2(out_pipe, O_CLOEXEC), 0);
  pid_t child = ::fork();
  if (child == 0) {
    exec_colvane(Launch{box.dir(), {"S.CTL", "IN.BAS", "OUT.BAS"}, {}, false, kDevNull,
                        out_pipe[1], kKeep});
  }
  ::close(out_pipe[1]);
  std::string out = detail::drain(out_pipe[0]);
  ::close(out_pipe[0]);
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_LT(usage.ru_maxrss, 48 * 1024) << "KiB at most";
  ASSERT_GT(out.size(), 1000u);
  EXPECT_EQ(out.substr(0, 34), "Processing IN.BAS  Line  3000000\nN");
  std::size_t rows = 0;
  for (char c : out) rows += c == '\n';
  EXPECT_EQ(rows, 3'000'001u);
  const std::string last = "NEXT without FOR in line  2999999\nNEXT without FOR in line  3000000\n";
  EXPECT_EQ(out.substr(out.size() - last.size()), last);
  EXPECT_TRUE(box.read("OUT.BAS") == input);
}

// Memory that runs out at any point, from the first allocation of the
// command-line handling on, gives the failure stop "Out of memory", never
// an abort.
TEST(Console, MemoryRunningOutAnywhereIsTheFailureStop) {
#ifdef COLVANE_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
#endif
  Sandbox box;
  box.write("S.CTL", kControl);
  box.write("IN.BAS", kMessy);
  // Below some limit the dynamic loader cannot map the libraries (127);
  // from there on, limits in small steps reach every allocation.
  rlim_t start = 2u << 20;
  while (start < (64u << 20) &&
         run_in(box, {"S.CTL", "IN.BAS", "OUT.BAS"}, with_limit(RLIMIT_AS, start)).exit_status == 127) {
    start += 256u << 10;
  }
  int stops = 0, finished = 0;
  for (rlim_t limit = start - (256u << 10); limit < start + (4u << 20); limit += 16u << 10) {
    Result result = run_in(box, {"S.CTL", "IN.BAS", "OUT.BAS"}, with_limit(RLIMIT_AS, limit));
    SCOPED_TRACE(limit);
    if (result.exit_status == 127) continue;
    if (result.exit_status == 0) {
      ++finished;
      EXPECT_EQ(box.read("OUT.BAS"), kTidy);
      continue;
    }
    ++stops;
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_TRUE(ends_with_failure_stop(result.out, "Out of memory")) << result.out;
  }
  EXPECT_GT(stops, 0);
  EXPECT_GT(finished, 0);
}

TEST(Console, FoundNamesCannotDriveTheTerminal) {
  Sandbox box;
  box.write("S.CTL", kControl);
  box.write("A\x1b[2J.BAS", kMessy);
  box.write("B\x07\x9b" "1m.BAS", kMessy);
  Result result = box.run({"S.CTL", "*.BAS"});
  EXPECT_EQ(result.out,
            "Processing A?[2J.BAS     Line  4\n" + kDiagnostic + "\n"
            "Processing B??1M.BAS     Line  4\n" + kDiagnostic + "\n");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(box.read("A\x1b[2J.BAS"), kTidy);
}

// Another process holds the directory's lock: the run says so within a few
// seconds, waits, and does its work once the lock is let go.
TEST(Console, AHeldDirectoryLockIsSaidAndWaitedFor) {
  Sandbox box;
  box.write("S.CTL", kControl);
  box.write("IN.BAS", kMessy);
  int held = ::open(box.dir().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  int err_pipe[2];
  ASSERT_EQ(::pipe2(err_pipe, O_CLOEXEC), 0);
  ASSERT_EQ(::fcntl(held, F_SETFD, FD_CLOEXEC), 0);
  pid_t child = ::fork();
  if (child == 0) exec_colvane(Launch{box.dir(), {"S.CTL", "*.BAS"}, {}, false, kDevNull, kDevNull, err_pipe[1]});
  ::close(err_pipe[1]);
  std::string said;
  char block[512];
  for (pollfd waiting{err_pipe[0], POLLIN, 0}; said.find('\n') == std::string::npos;) {
    if (::poll(&waiting, 1, 60000) <= 0) break;  // bounds a hang only
    ssize_t got = ::read(err_pipe[0], block, sizeof block);
    if (got <= 0) break;
    said.append(block, static_cast<std::size_t>(got));
  }
  char real[4096];
  ASSERT_NE(::realpath(box.dir().c_str(), real), nullptr);
  EXPECT_EQ(said, "colvane: another run holds the lock on directory " + std::string(real) +
                      "; waiting for it\n");
  EXPECT_EQ(box.read("IN.BAS"), kMessy);
  ::close(held);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(detail::drain(err_pipe[0]), "");
  ::close(err_pipe[0]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(box.read("IN.BAS"), kTidy);
}

}  // namespace
}  // namespace blackbox
