/*
 * Loads PKCS#11 modules and shares each one within the process. Module::load resolves the path,
 * returns the live Module for that file if there is one, and otherwise opens the library, fetches
 * its function list and initialises it. Callers own the Module through shared pointers, and the
 * last release finalises and closes it. Loading and release take the same mutex, which guards the
 * table of modules and keeps C_Initialize and C_Finalize from overlapping.
 */
#include "pkcs11/pkcs11_module.h"

#include <dlfcn.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace ovlix::pkcs11 {
namespace {

// Modules by path: C_Initialize may run only once per process and module.
std::mutex& modules_mutex() {
  static std::mutex mutex;
  return mutex;
}
// Weak pointers, so the table does not keep a module loaded. The map is never destroyed, which
// lets a Module released during process exit still look itself up.
std::map<std::string, std::weak_ptr<Module>>& loaded_modules() {
  static auto* modules = new std::map<std::string, std::weak_ptr<Module>>();
  return *modules;
}

}  // namespace

Result<std::shared_ptr<Module>> Module::load(const std::string& path) {
  const std::string prefix = "pkcs11 module: ";
  if (path.empty()) return make_error(prefix + "no module path given (pkcs11_module)");
  // Only the exact file: a name without a slash would make dlopen search.
  if (path.find('/') == std::string::npos) {
    return make_error(prefix + "give the module's path (with a /), not a bare name: " + path);
  }
  // Two names of one file (a symbolic link) are one module: the key is the
  // resolved path, so that one C_Initialize and one C_Finalize pair up.
  char resolved[PATH_MAX];
  // Also fails when the file does not exist, so such a path never reaches dlopen.
  if (realpath(path.c_str(), resolved) == nullptr) {
    return make_error(prefix + "cannot load " + path + ": " + std::strerror(errno));
  }
  const std::string key = resolved;
  // Held to the end of the function: two threads loading the same file cannot both find it absent
  // and initialise it twice.
  const std::lock_guard lock(modules_mutex());
  // The lookup adds an empty entry for a new path. If loading then fails, the entry stays and
  // counts as absent next time.
  if (auto existing = loaded_modules()[key].lock()) return existing;

  // RTLD_NOW makes unresolved symbols fail here and not in a later call. RTLD_LOCAL keeps the
  // module's symbols out of the lookup for other libraries, as every module exports the same C_
  // names.
  void* library = dlopen(key.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = dlerror();
    return make_error(prefix + "cannot load " + path + ": " + (why ? why : "unknown reason"));
  }
  auto get_list = reinterpret_cast<CK_C_GetFunctionList>(dlsym(library, "C_GetFunctionList"));
  CK_FUNCTION_LIST* functions = nullptr;
  // The tests run left to right, so the version is read only from a list that was really returned.
  // Only major version 2 is accepted.
  if (get_list == nullptr || get_list(&functions) != CKR_OK || functions == nullptr ||
      functions->version.major != 2) {
    dlclose(library);
    return make_error(prefix + path + " is not a PKCS#11 module (no usable C_GetFunctionList)");
  }
  // The module brings its own locks: calls come from many threads.
  CK_C_INITIALIZE_ARGS args{};
  // The mutex callbacks stay null, which together with this flag asks the module to use the
  // operating system's locks.
  args.flags = CKF_OS_LOCKING_OK;
  const CK_RV rv = functions->C_Initialize(&args);
  // Already initialised means that other code in the process did it. The module is usable, but rv
  // == CKR_OK is then false below, so this Module does not finalise what it did not initialise.
  if (rv != CKR_OK && rv != CKR_CRYPTOKI_ALREADY_INITIALIZED) {
    dlclose(library);
    return make_error(prefix + path + ": C_Initialize failed (" + rv_name(rv) + ")");
  }
  auto module = std::make_shared<Module>(library, functions, rv == CKR_OK, key);
  loaded_modules()[key] = module;
  return module;
}

Module::~Module() {
  const std::lock_guard lock(modules_mutex());
  const auto it = loaded_modules().find(path_);
  // A load that raced with this release may already use the module again.
  const bool reloaded = it != loaded_modules().end() && !it->second.expired();
  // The last shared pointer is gone before this destructor gets the lock, and in between another
  // thread may have stored a new Module under the same path. Finalising would then pull the module
  // from under it. C_Finalize must come before dlclose, since its code lies in the library.
  if (finalize_ && !reloaded) functions_->C_Finalize(nullptr);
  // dlopen counts its references, so this gives back only this Module's own; a newer Module keeps
  // the library mapped.
  dlclose(library_);
  // A reloaded entry belongs to the newer Module and stays.
  if (it != loaded_modules().end() && !reloaded) loaded_modules().erase(it);
}

// Gives the constant's name for the codes listed, and the number in hexadecimal for others, such
// as vendor-defined ones: 0x80000001 becomes "CKR 0x80000001".
std::string rv_name(CK_RV rv) {
  switch (rv) {
// Turns one name into both the case label and the returned text, so the two cannot drift apart.
// Listing two names with the same value does not compile.
#define OVLIX_RV(name) \
  case name: return #name;
    OVLIX_RV(CKR_OK)
    OVLIX_RV(CKR_CANCEL)
    OVLIX_RV(CKR_HOST_MEMORY)
    OVLIX_RV(CKR_SLOT_ID_INVALID)
    OVLIX_RV(CKR_GENERAL_ERROR)
    OVLIX_RV(CKR_FUNCTION_FAILED)
    OVLIX_RV(CKR_ARGUMENTS_BAD)
    OVLIX_RV(CKR_ATTRIBUTE_SENSITIVE)
    OVLIX_RV(CKR_ATTRIBUTE_TYPE_INVALID)
    OVLIX_RV(CKR_DATA_INVALID)
    OVLIX_RV(CKR_DATA_LEN_RANGE)
    OVLIX_RV(CKR_DEVICE_ERROR)
    OVLIX_RV(CKR_DEVICE_MEMORY)
    OVLIX_RV(CKR_DEVICE_REMOVED)
    OVLIX_RV(CKR_FUNCTION_CANCELED)
    OVLIX_RV(CKR_FUNCTION_NOT_SUPPORTED)
    OVLIX_RV(CKR_KEY_HANDLE_INVALID)
    OVLIX_RV(CKR_KEY_SIZE_RANGE)
    OVLIX_RV(CKR_KEY_TYPE_INCONSISTENT)
    OVLIX_RV(CKR_KEY_FUNCTION_NOT_PERMITTED)
    OVLIX_RV(CKR_MECHANISM_INVALID)
    OVLIX_RV(CKR_MECHANISM_PARAM_INVALID)
    OVLIX_RV(CKR_OBJECT_HANDLE_INVALID)
    OVLIX_RV(CKR_OPERATION_ACTIVE)
    OVLIX_RV(CKR_OPERATION_NOT_INITIALIZED)
    OVLIX_RV(CKR_PIN_INCORRECT)
    OVLIX_RV(CKR_PIN_INVALID)
    OVLIX_RV(CKR_PIN_LEN_RANGE)
    OVLIX_RV(CKR_PIN_EXPIRED)
    OVLIX_RV(CKR_PIN_LOCKED)
    OVLIX_RV(CKR_SESSION_CLOSED)
    OVLIX_RV(CKR_SESSION_COUNT)
    OVLIX_RV(CKR_SESSION_HANDLE_INVALID)
    OVLIX_RV(CKR_TOKEN_NOT_PRESENT)
    OVLIX_RV(CKR_TOKEN_NOT_RECOGNIZED)
    OVLIX_RV(CKR_USER_ALREADY_LOGGED_IN)
    OVLIX_RV(CKR_USER_NOT_LOGGED_IN)
    OVLIX_RV(CKR_USER_PIN_NOT_INITIALIZED)
    OVLIX_RV(CKR_USER_TYPE_INVALID)
    OVLIX_RV(CKR_BUFFER_TOO_SMALL)
    OVLIX_RV(CKR_CRYPTOKI_NOT_INITIALIZED)
    OVLIX_RV(CKR_CRYPTOKI_ALREADY_INITIALIZED)
#undef OVLIX_RV
  }
  // Large enough for a 64-bit code: 6 characters of prefix, 16 digits and the terminator make 23.
  char text[32];
  std::snprintf(text, sizeof text, "CKR 0x%lx", static_cast<unsigned long>(rv));
  return text;
}

}  // namespace ovlix::pkcs11
