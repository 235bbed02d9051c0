// NamedSemaphore: a counting semaphore that the processes of this user open
// by name; any thread of any of them may release it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class NamedObject;

class NamedSemaphore {
public:
  /// Opens or creates the semaphore; a creating call gives it the initial
  /// count and the maximum. created tells whether it did. Null with the
  /// reason in error on failure.
  static std::unique_ptr<NamedSemaphore> Open(const char *name, int32_t initial, int32_t maximum,
                                              bool *created, std::string &error);
  ~NamedSemaphore();
  NamedSemaphore(const NamedSemaphore &) = delete;
  NamedSemaphore &operator=(const NamedSemaphore &) = delete;

  /// Takes one count within ms (negative: without limit; 0: only tries);
  /// false on time-out or failure.
  bool Wait(int32_t ms);
  /// Gives back one count; false, changing nothing, when the count is
  /// already at its maximum.
  bool Release();
  /// The current count.
  int32_t Count() const;

private:
  struct Shared;
  explicit NamedSemaphore(std::shared_ptr<NamedObject> object);
  Shared *State() const;

  std::shared_ptr<NamedObject> object_;
};
