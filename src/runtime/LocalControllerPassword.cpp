// The program-wide controller password.
#include "runtime/LocalControllerPassword.h"

#include <mutex>

namespace {

std::mutex thePasswordMutex;

// The string is built on first use; callers hold thePasswordMutex while using the reference.
std::string &PasswordText() {
  static std::string password;
  return password;
}

} // namespace

void SetLocalControllerPassword(const char *password) {
  std::lock_guard<std::mutex> lock(thePasswordMutex);
  // Null becomes empty, since std::string cannot take a null pointer.
  PasswordText() = password ? password : "";
}

std::string GetLocalControllerPassword() {
  std::lock_guard<std::mutex> lock(thePasswordMutex);
  // The copy is made before the lock is released.
  return PasswordText();
}
