/*
 * Takes the named mutex for the guard's lifetime: the constructor composes the name and waits, and
 * the destructor releases only if that wait succeeded.
 */
#include "base/NamedMutexGuard.h"

#include "base/NamedMutex.h"

#include <cstdio>
#include <string>

NamedMutexGuard::NamedMutexGuard(const char *name, int n) {
  char full[512];
  if (n == -1)
    std::snprintf(full, sizeof full, "lk_%s", name ? name : "");
  else
    std::snprintf(full, sizeof full, "lk_%s_%d", name ? name : "", n);
  std::string error;
  mutex_ = NamedMutex::Open(full, false, nullptr, error);
  locked_ = mutex_ && mutex_->Wait(-1);
}

NamedMutexGuard::~NamedMutexGuard() {
  if (locked_)
    mutex_->Release();
}
