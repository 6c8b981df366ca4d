// ovlix sign-batch: many PDFs signed with one credential, loaded once
// through a signer handle and shared by a few worker threads. Each output
// goes to the output folder under its input's file name; a file that fails
// is reported with its name and the others go on.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands.h"
#include "files.h"
#include "files/atomic_output.h"
#include "files/file_copy.h"
#include "options_document.h"
#include "ovlix.h"
#include "token_signer.h"

namespace ovlix_cli {
namespace {

constexpr const char* kUsage =
    "ovlix sign-batch CREDENTIALS OPTIONS|@OPTIONS_FILE -O DIR [--jobs N] [--no-sync] IN.pdf...\n"
    "       ovlix sign-batch --pkcs11 URI [--pkcs11-module PATH] [--pkcs11-pin @FILE|env:NAME] OPTIONS|@FILE\n"
    "                        -O DIR [--jobs N] [--no-sync] IN.pdf...";
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr unsigned kMaxJobs = 64;
// Progress appears only on a terminal, once a batch has run this long.
constexpr auto kProgressAfter = std::chrono::milliseconds(500);
constexpr auto kProgressEvery = std::chrono::milliseconds(100);

struct BatchArgs {
  std::string credentials;
  std::string options;
  std::string out_dir;
  unsigned jobs = 0;  // 0: one per processor
  bool sync = true;   // flush the outputs to disk before reporting success
  std::vector<std::string> inputs;
  TokenFlags token;  // --pkcs11 instead of CREDENTIALS
};

int usage(const std::string& problem) {
  if (!problem.empty()) std::cerr << "ovlix: " << problem << "\n";
  std::cerr << "usage: " << kUsage << "\n";
  return kExitUsage;
}

std::optional<unsigned> parse_jobs(const std::string& text) {
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const unsigned jobs = static_cast<unsigned>(std::stoul(text));
  if (jobs == 0 || jobs > kMaxJobs) return std::nullopt;
  return jobs;
}

// Fills `into` or returns the usage problem.
std::string parse_args(const Args& given, BatchArgs& into) {
  Args args = given;
  into.token = take_token_flags(args);
  if (!into.token.problem.empty()) return into.token.problem;
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool has_value = i + 1 < args.size();
    if (arg == "-O" || arg == "--out-dir") {
      if (!has_value) return arg + " needs a folder";
      into.out_dir = args[++i];
    } else if (arg == "--jobs" || arg == "-j") {
      if (!has_value) return arg + " needs a number";
      const auto jobs = parse_jobs(args[++i]);
      if (!jobs) return "--jobs takes a number from 1 to " + std::to_string(kMaxJobs);
      into.jobs = *jobs;
    } else if (arg == "--no-sync") {
      into.sync = false;
    } else {
      positional.push_back(arg);
    }
  }
  if (into.out_dir.empty()) return "-O DIR is required";
  // A token stands in for the CREDENTIALS file.
  if (into.token.given) positional.insert(positional.begin(), std::string());
  if (positional.size() < 3) return positional.size() < 2 ? "CREDENTIALS and OPTIONS are required"
                                                          : "no input files";
  into.credentials = positional[0];
  into.options = positional[1];
  into.inputs.assign(positional.begin() + 2, positional.end());
  return {};
}

std::string file_name(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Two inputs with one file name would write one output twice: refused
// before anything is signed.
std::string name_problem(const std::vector<std::string>& inputs) {
  std::map<std::string, const std::string*> seen;
  for (const std::string& input : inputs) {
    const std::string name = file_name(input);
    if (name.empty() || name == "." || name == ".." || input == "-")
      return "'" + input + "' does not name a file";
    const auto [it, added] = seen.emplace(name, &input);
    if (!added) return "two inputs are named '" + name + "': " + *it->second + " and " + input;
  }
  return {};
}

// The output folder, made when missing (one level, as mkdir).
std::string prepare_out_dir(const std::string& dir) {
  if (mkdir(dir.c_str(), 0777) == 0 || errno == EEXIST) {
    struct stat info {};
    if (stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
    return "'" + dir + "' is not a folder";
  }
  return "cannot make " + dir + ": " + std::strerror(errno);
}

// A whole input file, or the reason it cannot be read.
struct Loaded {
  Bytes bytes;
  std::string problem;
};

Loaded read_whole(const std::string& path) {
  Loaded loaded;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (fd < 0) {
    loaded.problem = std::strerror(errno);
    return loaded;
  }
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    loaded.problem = S_ISREG(info.st_mode) ? std::strerror(errno) : "not a regular file";
    close(fd);
    return loaded;
  }
  loaded.bytes.resize(static_cast<size_t>(info.st_size));
  size_t done = 0;
  while (done < loaded.bytes.size()) {
    const ssize_t n = read(fd, loaded.bytes.data() + done, loaded.bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  if (done < loaded.bytes.size()) loaded.problem = "read stopped early";
  close(fd);
  return loaded;
}

// Written as the library writes its own outputs: whole or not at all, with
// the mode a new file gets under the umask or that of the file replaced.
// Not flushed one by one: flush_out_dir does that once for the batch.
std::string write_atomically(const std::string& path, const uint8_t* data, size_t size) {
  auto output = ovlix::files::AtomicOutput::create(path);
  if (!output.ok()) return output.message();
  if (auto written = ovlix::files::write_at(output->fd(), data, size, 0); !written.ok()) {
    return "cannot write " + path + ": " + written.message();
  }
  if (auto committed = output->commit(false); !committed.ok()) return committed.message();
  return {};
}

// One flush for the whole batch instead of one per file: the folder's
// filesystem writes back everything, then the folder's own entries.
std::string flush_out_dir(const std::string& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return "cannot flush " + dir + ": " + std::strerror(errno);
  std::string problem;
  if (syncfs(fd) != 0 || fsync(fd) != 0) problem = "cannot flush " + dir + ": " + std::strerror(errno);
  close(fd);
  return problem;
}

// Messages and the progress line share standard error.
class Reporter {
 public:
  Reporter(size_t total, bool terminal) : total_(total), terminal_(terminal) {}

  void failed(const std::string& input, const std::string& message) {
    const std::lock_guard guard(lock_);
    clear_progress();
    std::cerr << "ovlix: " << input << ": " << message << "\n";
  }

  // Called now and then by the main thread.
  void progress(size_t done, size_t failures, bool last) {
    if (!terminal_) return;
    const std::lock_guard guard(lock_);
    if (!shown_ && (last || std::chrono::steady_clock::now() - start_ < kProgressAfter)) return;
    std::cerr << "\r\033[Ksigned " << (done - failures) << " of " << total_;
    if (failures != 0) std::cerr << ", " << failures << " failed";
    if (last) std::cerr << "\n";
    std::cerr << std::flush;
    shown_ = !last;
  }

 private:
  void clear_progress() {
    if (shown_) std::cerr << "\r\033[K";
  }

  std::mutex lock_;
  const size_t total_;
  const bool terminal_;
  bool shown_ = false;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// Signs one input into the output folder; the problem, if any.
std::string sign_one(ovlix_signer signer, const std::string& input, const std::string& out_dir,
                     const std::string& options) {
  const Loaded pdf = read_whole(input);
  if (!pdf.problem.empty()) return "cannot read: " + pdf.problem;
  uint8_t* out = nullptr;
  size_t out_len = 0;
  const ovlix_status status =
      ovlix_signer_sign_pdf(signer, pdf.bytes.data(), pdf.bytes.size(), options.c_str(), &out, &out_len);
  std::string problem;
  if (status == OVLIX_OK) {
    problem = write_atomically(out_dir + "/" + file_name(input), out, out_len);
  } else {
    problem.assign(reinterpret_cast<const char*>(out), out_len);
  }
  ovlix_free(out, out_len);
  return problem;
}

}  // namespace

int run_sign_batch(const Args& args) {
  BatchArgs batch;
  if (const std::string problem = parse_args(args, batch); !problem.empty()) return usage(problem);
  if (const std::string problem = name_problem(batch.inputs); !problem.empty()) return usage(problem);
  auto credentials = batch.token.given ? std::optional<InputFile>(InputFile()) : read_input(batch.credentials);
  const auto document = OptionsDocument::read(batch.options, "sign_pfx", "sign-batch");
  if (!credentials || !document) return kExitFailed;
  const std::string options = document->text();

  ovlix_signer signer = 0;
  if (batch.token.given) {
    // Logged in once; every file signs on the token.
    const std::optional<ovlix_signer> opened = open_token_signer(batch.token);
    if (!opened) return kExitFailed;
    signer = *opened;
  } else {
    // The credential is read once; its password comes from the options.
    uint8_t* message = nullptr;
    size_t message_len = 0;
    const ovlix_status opened = ovlix_signer_open(credentials->data(), credentials->size(), options.c_str(),
                                                  &signer, &message, &message_len);
    if (opened != OVLIX_OK) {
      std::cerr << "ovlix: " << batch.credentials << ": "
                << std::string(reinterpret_cast<const char*>(message), message_len) << "\n";
      ovlix_free(message, message_len);
      return kExitFailed;
    }
    ovlix_free(message, message_len);
  }
  if (const std::string problem = prepare_out_dir(batch.out_dir); !problem.empty()) {
    std::cerr << "ovlix: " << problem << "\n";
    ovlix_signer_close(signer);
    return kExitFailed;
  }

  const size_t total = batch.inputs.size();
  unsigned jobs = batch.jobs != 0 ? batch.jobs : std::max(1u, std::thread::hardware_concurrency());
  if (jobs > total) jobs = static_cast<unsigned>(total);
  Reporter reporter(total, isatty(STDERR_FILENO) == 1);
  std::atomic<size_t> next{0};
  std::atomic<size_t> done{0};
  std::atomic<size_t> failures{0};
  std::mutex finished_lock;
  std::condition_variable finished;

  std::vector<std::thread> workers;
  for (unsigned j = 0; j < jobs; ++j) {
    workers.emplace_back([&] {
      for (size_t i = next++; i < total; i = next++) {
        const std::string problem = sign_one(signer, batch.inputs[i], batch.out_dir, options);
        if (!problem.empty()) {
          ++failures;
          reporter.failed(batch.inputs[i], problem);
        }
        if (++done == total) {
          const std::lock_guard guard(finished_lock);
          finished.notify_all();
        }
      }
    });
  }
  {
    std::unique_lock guard(finished_lock);
    while (!finished.wait_for(guard, kProgressEvery, [&] { return done.load() == total; })) {
      reporter.progress(done.load(), failures.load(), false);
    }
  }
  for (std::thread& worker : workers) worker.join();
  reporter.progress(total, failures.load(), true);
  ovlix_signer_close(signer);

  if (batch.sync && document->flag("sync_output") != false && failures.load() != total) {
    if (const std::string problem = flush_out_dir(batch.out_dir); !problem.empty()) {
      std::cerr << "ovlix: " << problem << "\n";
      return kExitFailed;
    }
  }

  if (failures.load() != 0) {
    std::cerr << "ovlix: " << failures.load() << " of " << total << " files failed\n";
    return kExitFailed;
  }
  return 0;
}

}  // namespace ovlix_cli
