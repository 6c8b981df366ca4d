// Running a helper program to completion: its standard input is fed from
// memory (or is the null device), its standard output is collected up to a
// limit, its standard error is collected (a little of it) or discarded.
// Used by the HTTP fetcher to run curl.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"

namespace ovlix::http {

// The descriptor number under which the child sees `side_input`.
constexpr int kSideInputFd = 3;

struct ChildSpec {
  // argv[0] is looked up through the executable search path. No shell is
  // involved: every entry reaches the program as one argument.
  std::vector<std::string> argv;
  // Fed to standard input through a pipe; absent: the null device.
  std::optional<ByteView> stdin_data;
  // Fed through a second pipe that the child sees as descriptor
  // kSideInputFd, then closed; used for text that must not appear on a
  // command line.
  std::optional<std::string> side_input;
  // The most standard-output bytes taken; 0: no limit. Past it the child is
  // killed and the run fails with kTooLarge.
  size_t max_output = 0;
  // Keep the start of what the child writes to standard error (else it goes
  // to the null device).
  bool capture_errors = false;
};

// How much of the child's standard error is kept.
constexpr size_t kMaxErrorText = 4096;

struct ChildRun {
  enum class Failure {
    kNone,
    kSpawn,  // the program could not be started
    kWrite,  // feeding one of its input pipes failed
    kWait,   // waiting for it failed
    kTooLarge,  // it wrote more than max_output bytes; it was killed
  };
  Failure failure = Failure::kNone;
  std::string error;     // the system's description of the failure
  int exit_status = -1;  // exit code when it ended normally, else -1
  Bytes output;          // everything it wrote to standard output
  std::string error_output;  // the start of its standard error, when captured
};

// Starts the program, feeds its inputs while reading its output (so neither
// side blocks on a full pipe), and waits for it to end. Interrupted system
// calls are retried; a write to a pipe whose reader has gone away is a
// failure, never a SIGPIPE for the process. A failure while reading the
// output pipe throws std::system_error.
ChildRun run_child(const ChildSpec& spec);

}  // namespace ovlix::http
