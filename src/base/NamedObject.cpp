/*
 * Opens shared memory objects by name and keeps one live NamedObject per system name in this
 * process, which later openers get from the registry. Two bytes serve as file locks between
 * processes: byte 0 is the lease, shared by users and exclusive during setup or removal, and byte
 * 1 is the lock of LockProcess. Open creates or joins the object and registers it after any
 * initialiser has run. The destructor drops the registry entry, and Close removes the object when
 * no other process holds a lease.
 */
#include "base/NamedObject.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Applies after escaping, where a replaced byte takes three characters: 67 spaces become 201 and
// are refused.
constexpr size_t kMaxEscapedName = 200;

// The pointers are weak, so the registry finds an object that is in use but does not keep it
// alive.
struct Registry {
  std::mutex mutex;
  std::map<std::string, std::weak_ptr<NamedObject>> objects;
};

Registry &TheRegistry() {
  static Registry *registry = new Registry; // lives until the process ends
  return *registry;
}

const char *KindName(NamedObject::Kind kind) {
  switch (kind) {
  case NamedObject::Kind::Mutex:
    return "mutex";
  case NamedObject::Kind::Semaphore:
    return "sem";
  case NamedObject::Kind::Memory:
    return "mem";
  }
  return "obj";
}

// These locks belong to the open file description, not to the process, so closing another
// descriptor of the same file does not drop them. The empty initialiser matters: l_pid must be 0
// for them. An interrupted call is repeated.
bool RangeLock(int fd, short type, off_t start, bool wait) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = 1;
  for (;;) {
    if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0)
      return true;
    if (errno != EINTR)
      return false;
  }
}

std::string SystemError(const char *what) {
  char text[256];
  std::snprintf(text, sizeof text, "%s: %s", what, std::strerror(errno));
  return text;
}

} // namespace

std::string NamedObject::SystemName(Kind kind, const char *name, std::string &error) {
  if (!name || !*name) {
    error = "empty object name";
    return {};
  }
  std::string escaped;
  // "a/b" becomes "a%2Fb". The percent sign is escaped too, so two different names cannot give the
  // same result.
  for (const char *p = name; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
        c == '-' || c == '.') {
      escaped += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      escaped += hex;
    }
  }
  if (escaped.size() > kMaxEscapedName) {
    error = "object name too long: ";
    error += name;
    return {};
  }
  char prefix[64];
  std::snprintf(prefix, sizeof prefix, "/quillon.%u.%s.", static_cast<unsigned>(geteuid()),
                KindName(kind));
  return prefix + escaped;
}

std::shared_ptr<NamedObject> NamedObject::Open(Kind kind, const char *name, size_t size,
                                               const Initialiser &init, bool *created,
                                               std::string &error) {
  if (created)
    *created = false;
  std::string systemName = SystemName(kind, name, error);
  if (systemName.empty())
    return nullptr;

  Registry &registry = TheRegistry();
  // Declared before the lock: when this holds the last reference to an
  // object, its destructor runs after the lock is released.
  std::shared_ptr<NamedObject> existing;
  // Held until Open returns, through the initialiser as well, which therefore must not open or
  // destroy a registered object: this mutex is not recursive.
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto found = registry.objects.find(systemName);
  if (found != registry.objects.end() && (existing = found->second.lock())) {
    if (existing->size_ < size) {
      error = "object exists with a smaller size: ";
      error += name;
      return nullptr;
    }
    return existing;
  }

  std::shared_ptr<NamedObject> object(new NamedObject);
  object->key_ = systemName;
  object->systemName_ = systemName;
  bool first = false;
  // A last closer of another process may unlink the file between our open
  // and our lease; then the file we hold is gone and we open again.
  for (int attempt = 0;; ++attempt) {
    if (attempt == 100) {
      error = "cannot open object: ";
      error += name;
      return nullptr;
    }
    int fd = shm_open(systemName.c_str(), O_RDWR | O_CREAT, 0600);
    if (fd < 0) {
      error = SystemError(systemName.c_str());
      return nullptr;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & 077) != 0) {
      close(fd);
      error = "object is not private to this user: ";
      error += systemName;
      return nullptr;
    }
    // Getting the exclusive lease at once means that nobody else uses the object, so this opener
    // sets it up. Others wait for a shared lease.
    first = RangeLock(fd, F_WRLCK, 0, false);
    if (!first && !RangeLock(fd, F_RDLCK, 0, true)) {
      error = SystemError(systemName.c_str());
      close(fd);
      return nullptr;
    }
    if (fstat(fd, &st) != 0 || st.st_nlink == 0) {
      close(fd);
      continue;
    }
    if (!first && static_cast<size_t>(st.st_size) < size) {
      close(fd);
      error = "object exists with a smaller size: ";
      error += name;
      return nullptr;
    }
    object->fd_ = fd;
    break;
  }

  // Cutting to 0 before growing discards leftover contents, so the initialiser starts from zero
  // bytes.
  if (first && (ftruncate(object->fd_, 0) != 0 ||
                ftruncate(object->fd_, static_cast<off_t>(size)) != 0)) {
    error = SystemError(systemName.c_str());
    return nullptr; // the destructor drops the lease and the file
  }
  if (size > 0) {
    void *data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, object->fd_, 0);
    if (data == MAP_FAILED) {
      error = SystemError(systemName.c_str());
      return nullptr;
    }
    object->data_ = data;
    object->size_ = size;
  }
  if (first) {
    if (init && !init(*object, error))
      return nullptr;
    // Atomically turn the exclusive lease into a shared one: the processes
    // waiting for it see the object only now that it is initialised.
    if (!RangeLock(object->fd_, F_RDLCK, 0, false)) {
      error = SystemError(systemName.c_str());
      return nullptr;
    }
  }
  registry.objects[systemName] = object;
  object->registered_ = true;
  if (created)
    *created = first;
  return object;
}

NamedObject::~NamedObject() {
  if (!registered_) { // failed while opening, under the registry's lock
    Close();
    return;
  }
  Registry &registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto found = registry.objects.find(key_);
  // Another thread may have opened the name again after the last reference went, so an entry that
  // is still live belongs to a newer object and stays.
  if (found != registry.objects.end() && found->second.expired())
    registry.objects.erase(found);
  Close();
}

void NamedObject::Close() {
  if (data_)
    munmap(data_, size_);
  data_ = nullptr;
  if (fd_ < 0)
    return;
  // The last process to close removes the object, as the system does.
  if (RangeLock(fd_, F_WRLCK, 0, false)) {
    // The name may by now denote a newer file, so it is unlinked only when device and inode match
    // ours.
    int check = shm_open(systemName_.c_str(), O_RDONLY, 0);
    if (check >= 0) {
      struct stat mine {}, named {};
      if (fstat(fd_, &mine) == 0 && fstat(check, &named) == 0 && mine.st_ino == named.st_ino &&
          mine.st_dev == named.st_dev)
        shm_unlink(systemName_.c_str());
      close(check);
    }
  }
  close(fd_);
  fd_ = -1;
}

// Threads sharing this descriptor do not exclude each other here, so callers take Local() first.
// Byte 1 may lie past the end of an object of size 0.
bool NamedObject::LockProcess(bool wait) { return fd_ >= 0 && RangeLock(fd_, F_WRLCK, 1, wait); }

void NamedObject::UnlockProcess() {
  if (fd_ >= 0)
    RangeLock(fd_, F_UNLCK, 1, false);
}
