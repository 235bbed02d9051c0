// NamedObject: an object that the processes of one user share by name, the
// stand-in for the system's named mutexes, semaphores and memory mappings.
//
// Each object is a POSIX shared-memory file "/quillon.<uid>.<kind>.<name>",
// created with mode 0600 and accepted only when this user owns it, so another
// user can neither open nor hold it. Byte 0 of the file carries a lease: every
// process that has the object open holds a shared lock on it, and the first
// opener holds it exclusively while it initialises the object, so the object
// lives, like the system's named objects, exactly as long as some process has
// it open; one left behind by a crashed process is made fresh. Byte 1 is the
// cross-process lock of a named mutex. Within a process, every opener of the
// same name shares one NamedObject.
#pragma once

#include "base/OsMutex.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

class NamedObject {
public:
  enum class Kind { Mutex, Semaphore, Memory };
  using Initialiser = std::function<bool(NamedObject &object, std::string &error)>;

  /// Opens the object, creating it when no process has it open; then its
  /// shared data (size bytes, 0 for none) is zero-filled and init, when
  /// given, runs before any other process or thread can use it. created
  /// tells which case it was. Null with the reason in error on failure.
  static std::shared_ptr<NamedObject> Open(Kind kind, const char *name, size_t size,
                                           const Initialiser &init, bool *created,
                                           std::string &error);
  /// The system name of an object ("/quillon.<uid>.<kind>.<escaped name>"),
  /// or "" with the reason in error when the name cannot be used.
  static std::string SystemName(Kind kind, const char *name, std::string &error);

  ~NamedObject();
  NamedObject(const NamedObject &) = delete;
  NamedObject &operator=(const NamedObject &) = delete;

  void *Data() const { return data_; }
  size_t Size() const { return size_; }

  /// Takes the cross-process lock (byte 1) for this process: wait blocks
  /// until it is free. False when another process holds it (or on failure).
  bool LockProcess(bool wait);
  void UnlockProcess();
  /// The in-process side of a named mutex: which thread of this process holds it.
  OsMutex &Local() { return local_; }

private:
  NamedObject() = default;
  void Close();

  std::string key_;
  std::string systemName_;
  int fd_ = -1;
  void *data_ = nullptr;
  size_t size_ = 0;
  bool registered_ = false;
  OsMutex local_;
};
