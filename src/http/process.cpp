#include "http/process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ovlix::http {
namespace {

std::string describe(int error) { return std::generic_category().message(error); }

// One owned file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      close();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { close(); }

  int get() const { return fd_; }
  bool open() const { return fd_ >= 0; }
  void close() {
    if (fd_ >= 0) ::close(fd_);  // not retried: on Linux the descriptor is gone either way
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// The child's ends of the pipes are moved to numbers at or above this, so
// that the redirections into descriptors 0, 1 and 3 can never overwrite one
// another.
constexpr int kHighFd = 10;

struct Pipe {
  Fd read;
  Fd write;
};

// A close-on-exec pipe; the end the child will use is placed at kHighFd or
// above. Returns 0 or an errno value.
int make_pipe(Pipe* pipe, bool child_reads) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
  pipe->read = Fd(fds[0]);
  pipe->write = Fd(fds[1]);
  Fd& child_end = child_reads ? pipe->read : pipe->write;
  const int moved = ::fcntl(child_end.get(), F_DUPFD_CLOEXEC, kHighFd);
  if (moved < 0) return errno;
  child_end = Fd(moved);
  return 0;
}

// Blocks SIGPIPE on the calling thread for its lifetime, so that writing to
// a pipe whose reader has ended fails with EPIPE instead of raising the
// signal. A SIGPIPE that our own writes left pending is consumed before the
// previous mask comes back; the process's signal dispositions are never
// touched.
class SigpipeBlocked {
 public:
  SigpipeBlocked() {
    sigemptyset(&pipe_set_);
    sigaddset(&pipe_set_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set_, &previous_);
    sigset_t pending;
    sigemptyset(&pending);
    was_pending_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
  }
  ~SigpipeBlocked() {
    if (!was_pending_) {
      sigset_t pending;
      sigemptyset(&pending);
      if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
        const timespec zero{};
        while (sigtimedwait(&pipe_set_, nullptr, &zero) < 0 && errno == EINTR) {
        }
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  SigpipeBlocked(const SigpipeBlocked&) = delete;
  SigpipeBlocked& operator=(const SigpipeBlocked&) = delete;

 private:
  sigset_t pipe_set_;
  sigset_t previous_;
  bool was_pending_ = false;
};

// Waits for the child unless that has been done; used on the paths that
// leave early (an exception while reading), after our pipe ends are closed.
class Reaper {
 public:
  ~Reaper() {
    if (pid_ > 0) {
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }
  void adopt(pid_t pid) { pid_ = pid; }
  // Ends the child at once; it is still waited for.
  void kill() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
  }
  // Waits for the child; gives its wait status or an errno value.
  int wait(int* status) {
    const pid_t pid = std::exchange(pid_, 0);
    for (;;) {
      if (::waitpid(pid, status, 0) >= 0) return 0;
      if (errno != EINTR) return errno;
    }
  }

 private:
  pid_t pid_ = 0;
};

class SpawnActions {
 public:
  SpawnActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
  ~SpawnActions() {
    if (ok_) posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
  bool ok_ = false;
};

// One input pipe being fed from memory.
struct Feed {
  Fd fd;
  ByteView data;
  size_t offset = 0;
};

// Writes what the pipe takes now. Returns 0, or an errno value when the
// write failed for good.
int feed_some(Feed& feed) {
  constexpr size_t kChunk = 64 * 1024;
  const size_t left = feed.data.size() - feed.offset;
  const size_t n = left < kChunk ? left : kChunk;
  const ssize_t written = ::write(feed.fd.get(), feed.data.data() + feed.offset, n);
  if (written < 0) return (errno == EINTR || errno == EAGAIN) ? 0 : errno;
  feed.offset += static_cast<size_t>(written);
  if (feed.offset == feed.data.size()) feed.fd.close();
  return 0;
}

}  // namespace

ChildRun run_child(const ChildSpec& spec) {
  ChildRun run;
  auto spawn_failure = [&run](int error) {
    run.failure = ChildRun::Failure::kSpawn;
    run.error = describe(error);
    return run;
  };
  if (spec.argv.empty()) return spawn_failure(EINVAL);

  // Declared first so that it runs last, after every pipe end is closed.
  Reaper reaper;

  Pipe in, out, side, err;
  if (spec.stdin_data) {
    if (const int e = make_pipe(&in, true)) return spawn_failure(e);
  }
  if (const int e = make_pipe(&out, false)) return spawn_failure(e);
  if (spec.side_input) {
    if (const int e = make_pipe(&side, true)) return spawn_failure(e);
  }
  if (spec.capture_errors) {
    if (const int e = make_pipe(&err, false)) return spawn_failure(e);
  }

  SpawnActions actions;
  if (!actions.ok()) return spawn_failure(ENOMEM);
  int e = 0;
  if (spec.stdin_data) {
    e = posix_spawn_file_actions_adddup2(actions.get(), in.read.get(), STDIN_FILENO);
  } else {
    e = posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  if (e == 0) e = posix_spawn_file_actions_adddup2(actions.get(), out.write.get(), STDOUT_FILENO);
  if (e == 0 && spec.capture_errors) {
    e = posix_spawn_file_actions_adddup2(actions.get(), err.write.get(), STDERR_FILENO);
  } else if (e == 0) {
    e = posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  if (e == 0 && spec.side_input) {
    e = posix_spawn_file_actions_adddup2(actions.get(), side.read.get(), kSideInputFd);
  }
  if (e != 0) return spawn_failure(e);

  std::vector<char*> argv;
  argv.reserve(spec.argv.size() + 1);
  for (const std::string& arg : spec.argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  e = posix_spawnp(&pid, argv[0], actions.get(), nullptr, argv.data(), environ);
  if (e != 0) return spawn_failure(e);
  reaper.adopt(pid);
  in.read.close();
  out.write.close();
  side.read.close();
  err.write.close();

  Feed feeds[2];
  size_t feed_count = 0;
  if (spec.stdin_data) feeds[feed_count++] = Feed{std::move(in.write), *spec.stdin_data};
  if (spec.side_input) {
    feeds[feed_count++] = Feed{std::move(side.write), as_bytes(*spec.side_input)};
  }
  for (size_t i = 0; i < feed_count; ++i) {
    if (feeds[i].data.empty()) {
      feeds[i].fd.close();
    } else {
      ::fcntl(feeds[i].fd.get(), F_SETFL, ::fcntl(feeds[i].fd.get(), F_GETFL) | O_NONBLOCK);
    }
  }
  Fd output = std::move(out.read);
  Fd errors = std::move(err.read);

  {
    SigpipeBlocked sigpipe_blocked;
    uint8_t buffer[64 * 1024];
    for (;;) {
      pollfd polled[4];
      Feed* polled_feeds[4] = {};
      nfds_t count = 0;
      for (size_t i = 0; i < feed_count; ++i) {
        if (!feeds[i].fd.open()) continue;
        polled_feeds[count] = &feeds[i];
        polled[count++] = pollfd{feeds[i].fd.get(), POLLOUT, 0};
      }
      const nfds_t output_index = count;
      if (output.open()) polled[count++] = pollfd{output.get(), POLLIN, 0};
      const nfds_t errors_index = count;
      if (errors.open()) polled[count++] = pollfd{errors.get(), POLLIN, 0};
      if (count == 0) break;

      if (::poll(polled, count, -1) < 0) {
        if (errno == EINTR) continue;
        throw std::system_error(errno, std::generic_category(), "poll");
      }
      for (nfds_t i = 0; i < output_index; ++i) {
        if (polled[i].revents == 0 || !polled_feeds[i]->fd.open()) continue;
        if (const int write_error = feed_some(*polled_feeds[i])) {
          // Nothing more is written; the output is still drained so the
          // child can end on its own.
          if (run.failure == ChildRun::Failure::kNone) {
            run.failure = ChildRun::Failure::kWrite;
            run.error = describe(write_error);
          }
          for (size_t f = 0; f < feed_count; ++f) feeds[f].fd.close();
        }
      }
      if (output.open() && polled[output_index].revents != 0) {
        const ssize_t n = ::read(output.get(), buffer, sizeof buffer);
        if (n > 0) {
          run.output.insert(run.output.end(), buffer, buffer + n);
        } else if (n == 0) {
          output.close();
        } else if (errno != EINTR && errno != EAGAIN) {
          throw std::system_error(errno, std::generic_category(), "read child output");
        }
        // Checked while reading: a server that never says how long its
        // answer is must not fill our memory.
        if (spec.max_output != 0 && run.output.size() > spec.max_output) {
          reaper.kill();
          run.failure = ChildRun::Failure::kTooLarge;
          run.output.clear();
          output.close();
          errors.close();
          for (size_t f = 0; f < feed_count; ++f) feeds[f].fd.close();
        }
      }
      if (errors.open() && errors_index < count && polled[errors_index].revents != 0) {
        const ssize_t n = ::read(errors.get(), buffer, sizeof buffer);
        if (n > 0) {
          const size_t room = kMaxErrorText - std::min(kMaxErrorText, run.error_output.size());
          run.error_output.append(reinterpret_cast<const char*>(buffer),
                                  std::min(room, static_cast<size_t>(n)));
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
          errors.close();
        }
      }
    }
  }

  int status = 0;
  if (const int wait_error = reaper.wait(&status)) {
    if (run.failure == ChildRun::Failure::kNone) {
      run.failure = ChildRun::Failure::kWait;
      run.error = describe(wait_error);
    }
    return run;
  }
  run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace ovlix::http
