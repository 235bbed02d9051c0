// NamedMutex: a mutex that every thread of every process of this user opens
// by name. A thread holds it (re-entrantly) until it releases it; a holder
// process that ends lets the next waiter in.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class NamedObject;

class NamedMutex {
public:
  /// Opens or creates the mutex. When this call creates it and initialOwner
  /// is set, the calling thread holds it at once. created tells whether it
  /// did. Null with the reason in error when the name cannot be used.
  static std::unique_ptr<NamedMutex> Open(const char *name, bool initialOwner, bool *created,
                                          std::string &error);
  ~NamedMutex();
  NamedMutex(const NamedMutex &) = delete;
  NamedMutex &operator=(const NamedMutex &) = delete;

  /// Takes the mutex within ms (negative: without limit; 0: only tries).
  /// True when the calling thread holds it; false on time-out or failure.
  bool Wait(int32_t ms);
  /// Gives back one take; false, releasing nothing, when the calling thread
  /// does not hold it.
  bool Release();
  /// True when the calling thread holds the mutex.
  bool HeldByCaller() const;

  /// Waits until any of list[0..count-1] can be taken and takes it; the
  /// lowest free position wins. Returns the position, or -1 on time-out or
  /// for an empty list.
  static int WaitAny(NamedMutex *const *list, int count, int32_t ms);

private:
  explicit NamedMutex(std::shared_ptr<NamedObject> object) : object_(std::move(object)) {}

  std::shared_ptr<NamedObject> object_;
};
