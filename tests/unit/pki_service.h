// The local PKI service (tests/pki/pki_service.py) run for one test: an
// RFC 3161 timestamp authority, an OCSP responder, static files and
// misbehaving answers on 127.0.0.1. Started by the constructor, which waits
// until it listens; stopped by the destructor.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "base/bytes.h"

namespace ovlix::test {

// The credentials that the service's /tsa/auth path accepts. The password
// holds a quote, a backslash, a colon and a space.
inline constexpr char kServiceUser[] = "tsa-user";
inline constexpr char kServicePassword[] = "pa\"ss\\w:rd x";

class PkiService {
 public:
  // Throws std::runtime_error when the service does not come up.
  PkiService();
  ~PkiService();
  PkiService(const PkiService&) = delete;
  PkiService& operator=(const PkiService&) = delete;

  // "http://127.0.0.1:<port>"
  const std::string& base_url() const { return base_url_; }
  // base_url() + path ("/tsa", "/static/crl.der", ...).
  std::string url(std::string_view path) const { return base_url_ + std::string(path); }

  // Places a file that is then served at /static/<name>.
  void put_static(const std::string& name, ByteView content) const;
  // Takes it away again: /static/<name> answers 404.
  void remove_static(const std::string& name) const;

  struct Hits {
    int count = 0;
    // The Authorization header of each request, "" when it had none.
    std::vector<std::string> authorization;
  };
  // The requests the service has seen for `path` (without query), asked
  // over a plain socket so that no curl is involved.
  Hits hits(const std::string& path) const;

  // From now on, requests to `path` get no answer: the connection is closed.
  void hang_up(const std::string& path) const;

  // Every request seen so far, in order of arrival, as "METHOD /path".
  std::vector<std::string> requests() const;

  // Serves timestamps and OCSP answers from the PKI in `folder` (made by
  // make_test_pki.sh) from now on: its authority signs timestamps, and its
  // OCSP responder answers from that PKI's database, so that the revoked
  // test signer reads as revoked.
  void use_pki(const std::string& folder) const;

 private:
  void start(const std::string& pki);
  // One request to the service's own control paths (plain socket, no
  // curl); returns the body of a 200 answer, throws otherwise.
  std::string control(const std::string& method, const std::string& target, const std::string& body = "") const;
  std::vector<std::string> control_lines(const std::string& target) const;
  void stop();

  pid_t pid_ = -1;
  int control_fd_ = -1;  // the service's standard input; closing it stops it
  int port_ = 0;
  std::string base_url_;
  std::string static_dir_;
};

}  // namespace ovlix::test
