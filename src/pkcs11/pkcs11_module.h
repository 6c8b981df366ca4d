// A PKCS#11 module loaded from the path the caller names (never searched
// for), initialised once per process however many signers use it, and
// finalised and unloaded when the last one closes.
#pragma once

#include <memory>
#include <string>

#include "base/result.h"
#include "pkcs11/pkcs11_api.h"

namespace ovlix::pkcs11 {

class Module {
 public:
  // The module at `path`, shared with the signers already using it.
  // Messages: "pkcs11 module: cannot load PATH: ...", "pkcs11 module: PATH is
  // not a PKCS#11 module (...)", "pkcs11 module: PATH: C_Initialize failed
  // (CKR_...)".
  static Result<std::shared_ptr<Module>> load(const std::string& path);

  Module(void* library, CK_FUNCTION_LIST* functions, bool finalize, std::string path)
      : library_(library), functions_(functions), finalize_(finalize), path_(std::move(path)) {}
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  CK_FUNCTION_LIST& call() const { return *functions_; }
  const std::string& path() const { return path_; }

 private:
  void* library_;
  CK_FUNCTION_LIST* functions_;
  bool finalize_;  // false when another part of the process initialised it
  std::string path_;
};

// The return value's name, as "CKR_PIN_INCORRECT" (hexadecimal when unknown).
std::string rv_name(CK_RV rv);

}  // namespace ovlix::pkcs11
