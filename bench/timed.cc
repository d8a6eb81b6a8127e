// Runs one command and reports its wall time, its peak resident set and its
// exit status on standard error, as "SECONDS KIB STATUS".
//
//   timed STDOUT_FILE COMMAND [ARGS...]
//
// The command gets /dev/null as standard input and standard error, and
// STDOUT_FILE (created or emptied) as standard output. A launcher of its own,
// rather than the benchmark script starting commands itself: a process
// forked from the script would start out with the script's memory, and the
// peak that wait4 reports for it would be the script's, not the command's.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: timed STDOUT_FILE COMMAND [ARGS...]\n");
    return 2;
  }
  int out = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  int err = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (out < 0 || in < 0 || err < 0) {
    std::perror("timed");
    return 2;
  }
  timespec start{}, stop{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t child = fork();
  if (child < 0) {
    std::perror("timed: fork");
    return 2;
  }
  if (child == 0) {
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) < 0) {
    std::perror("timed: wait4");
    return 2;
  }
  clock_gettime(CLOCK_MONOTONIC, &stop);
  double seconds = static_cast<double>(stop.tv_sec - start.tv_sec) +
                   static_cast<double>(stop.tv_nsec - start.tv_nsec) / 1e9;
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::fprintf(stderr, "%.6f %ld %d\n", seconds, usage.ru_maxrss, code);
  return 0;
}
