// A signer handle owned by JavaScript. The Signer object, its `promises`
// object and every Promise call still running with it each hold a share;
// the handle is closed when the last share goes, so a Signer collected
// while its calls run leaves them to finish. close() closes it at once:
// calls already inside the library finish, later ones get the library's
// "not open" message.
#pragma once

#include <memory>

#include "ovlix.h"

namespace ovlix::node {

class OpenSigner {
 public:
  // Takes over an open handle; closes it should the share not be made.
  static std::shared_ptr<OpenSigner> adopt(ovlix_signer handle) {
    try {
      return std::shared_ptr<OpenSigner>(new OpenSigner(handle));
    } catch (...) {
      ovlix_signer_close(handle);
      throw;
    }
  }

  ~OpenSigner() { ovlix_signer_close(handle_); }
  OpenSigner(const OpenSigner&) = delete;
  OpenSigner& operator=(const OpenSigner&) = delete;

  ovlix_signer handle() const { return handle_; }
  // Closing again, or closing a handle the library already closed, does
  // nothing.
  void close() const { ovlix_signer_close(handle_); }

 private:
  explicit OpenSigner(ovlix_signer handle) : handle_(handle) {}
  ovlix_signer handle_;
};

}  // namespace ovlix::node
