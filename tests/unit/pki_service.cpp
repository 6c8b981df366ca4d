/*
 * Runs a Python PKI service as a child process for tests and talks to it over HTTP on the loopback
 * address. Construction spawns the script and waits until it prints its port; after that, each
 * query or command is one short connection made by control(). The write end of the child's
 * standard input is held open for as long as the service should live, and closing it is the
 * request to stop. Files to be served are placed in a temporary directory that goes away with the
 * object.
 */
#include "pki_service.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_support.h"

// POSIX leaves the declaration of this variable to the program; it passes the test's environment
// on to the child.
extern char** environ;

namespace ovlix::test {
namespace {

constexpr int kStartTimeoutMs = 30000;

std::string service_script() { return OVLIX_PKI_SERVICE_SCRIPT; }

// Reads one line from `fd` within the time limit.
std::string read_line(int fd, int timeout_ms) {
  std::string line;
  char c;
  while (true) {
    pollfd p{fd, POLLIN, 0};
    // The limit starts afresh with each wait, so it bounds the silence before each byte.
    const int ready = poll(&p, 1, timeout_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) throw std::runtime_error("the PKI service did not report its port in time");
    const ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("the PKI service ended before reporting its port");
    if (c == '\n') return line;
    line.push_back(c);
  }
}

}  // namespace

PkiService::PkiService() {
  const std::string pki = pki_dir();  // throws before anything is made
  static_dir_ = make_temp_dir();
  try {
    start(pki);
  } catch (...) {
    // The destructor does not run when a constructor throws, so whatever start() had already
    // acquired is released here.
    stop();
    throw;
  }
}

void PkiService::start(const std::string& pki) {
  int control[2], output[2];
  // Close-on-exec keeps the parent's pipe ends out of the child. Had it inherited the write end of
  // its own standard input, it would never see that input end. The dup2 actions give it
  // descriptors 0 and 1 without the flag.
  if (pipe2(control, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // Stored at once, so that stop() closes it whichever later step fails.
  control_fd_ = control[1];
  if (pipe2(output, O_CLOEXEC) != 0) {
    close(control[0]);
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, control[0], 0);
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  std::vector<std::string> args = {"python3",    service_script(), "--pki",  pki,
                                   "--static",   static_dir_,      "--user", kServiceUser,
                                   "--password", kServicePassword};
  std::vector<char*> argv;
  // The pointers refer into `args`, which must not change from here until the spawn. The list has
  // to end with a null pointer.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, "python3", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(control[0]);
  // While the parent kept this write end, a child that died early would not show up as end of file
  // and read_line would wait for its timeout.
  close(output[1]);
  if (spawned != 0) {
    close(output[0]);
    throw std::runtime_error("cannot start python3");
  }
  // Recorded before the port is read, so that a failure there still ends and reaps the child.
  pid_ = pid;
  std::string line;
  try {
    line = read_line(output[0], kStartTimeoutMs);
  } catch (...) {
    close(output[0]);
    throw;
  }
  close(output[0]);
  if (line.rfind("port ", 0) != 0) throw std::runtime_error("unexpected PKI service output: " + line);
  // Skips the five characters of "port ", so "port 8080" gives 8080.
  port_ = std::atoi(line.c_str() + 5);
  base_url_ = "http://127.0.0.1:" + std::to_string(port_);
}

PkiService::~PkiService() { stop(); }

// Each part resets its member after releasing it, so a second call does nothing. The directory
// goes last, once the service has ended.
void PkiService::stop() {
  if (control_fd_ >= 0) close(control_fd_);
  control_fd_ = -1;
  if (pid_ > 0) {
    // The service stops when its input ends; give it a few seconds, then
    // end it by its process id.
    int status = 0;
    bool ended = false;
    // At most 100 waits of 50 ms, about 5 seconds. An error other than an interruption also counts
    // as ended, since there is then no child left to wait for.
    for (int i = 0; i < 100 && !ended; ++i) {
      const pid_t r = waitpid(pid_, &status, WNOHANG);
      ended = r == pid_ || (r < 0 && errno != EINTR);
      if (!ended) usleep(50 * 1000);
    }
    if (!ended) {
      kill(pid_, SIGKILL);
      while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
    pid_ = -1;
  }
  if (!static_dir_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(static_dir_, ignored);
    static_dir_.clear();
  }
}

void PkiService::put_static(const std::string& name, ByteView content) const {
  write_file(static_dir_ + "/" + name, content);
}

std::string PkiService::control(const std::string& method, const std::string& target,
                                const std::string& body) const {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port_));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    throw std::runtime_error("cannot reach the PKI service");
  }
  const std::string request = method + " " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body;
  // MSG_NOSIGNAL turns a closed connection into an error instead of a SIGPIPE that would kill the
  // test program. A partial send counts as failure.
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    close(fd);
    throw std::runtime_error("cannot ask the PKI service");
  }
  std::string response;
  char buffer[4096];
  // An HTTP/1.0 answer ends when the server closes the connection, so this reads until then. Ten
  // seconds of silence also end the loop, and the checks below judge what has arrived.
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) break;
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    response.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  const size_t body_start = response.find("\r\n\r\n");
  // The status code follows the first space: in "HTTP/1.0 200 OK" that is index 8, so the
  // comparison starts at 9.
  const size_t status_at = response.find(' ');
  if (body_start == std::string::npos || status_at == std::string::npos ||
      response.compare(status_at + 1, 3, "200") != 0) {
    throw std::runtime_error("bad answer from the PKI service: " + response.substr(0, 80));
  }
  return response.substr(body_start + 4);
}

// A final newline adds no empty line, but empty lines in between are kept: "a\n\nb\n" gives "a",
// "" and "b".
std::vector<std::string> PkiService::control_lines(const std::string& target) const {
  const std::string text = control("GET", target);
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t end = text.find('\n', pos);
    lines.push_back(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return lines;
}

void PkiService::remove_static(const std::string& name) const {
  // A file that does not exist is no error here.
  std::error_code ignored;
  std::filesystem::remove(static_dir_ + "/" + name, ignored);
}

// The answer's first line is the count and the remaining ones go to `authorization`. An empty
// answer returns a default Hits. The path goes into the query as it is, without escaping.
PkiService::Hits PkiService::hits(const std::string& path) const {
  const std::vector<std::string> lines = control_lines("/_hits?path=" + path);
  Hits hits;
  if (lines.empty()) return hits;
  hits.count = std::atoi(lines[0].c_str());
  hits.authorization.assign(lines.begin() + 1, lines.end());
  return hits;
}

std::vector<std::string> PkiService::requests() const { return control_lines("/_log"); }

void PkiService::hang_up(const std::string& path) const { control("POST", "/_hang-up", path); }

void PkiService::use_pki(const std::string& folder) const { control("POST", "/_use-pki", folder); }

}  // namespace ovlix::test
