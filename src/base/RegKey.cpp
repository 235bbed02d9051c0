#include "base/RegKey.h"

#include "base/FileServices.h"
#include "base/ProgramFolders.h"
#include "base/RegistryFile.h"
#include "base/TextUtils.h"
#include "base/WinErrorText.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>

namespace {

const char *RootName(int32_t root) {
  switch (root) {
  case RegKey::kClassesRoot:
    return "HKEY_CLASSES_ROOT";
  case RegKey::kCurrentUser:
    return "HKEY_CURRENT_USER";
  case RegKey::kLocalMachine:
    return "HKEY_LOCAL_MACHINE";
  default:
    return nullptr;
  }
}

std::string SystemText(int code) {
  WinErrorText text(code);
  return text.Text() ? text.Text() : "Error " + std::to_string(code);
}

[[noreturn]] void Throw(int code, const char *format, ...) __attribute__((format(printf, 2, 3)));
[[noreturn]] void Throw(int code, const char *format, ...) {
  char operation[128];
  va_list args;
  va_start(args, format);
  FormatTextV(operation, sizeof operation, format, args);
  va_end(args);
  throw RegistryError("Registry Error:(" + SystemText(code) + ") " + operation + "\n");
}

// Reads the store; false with errno set when the file exists but cannot be
// read. A missing store is an empty one.
bool Load(RegistryFile &file) {
  const std::string path = RegKey::StorePath();
  std::FILE *f = OpenFile(path.c_str(), "rb");
  if (!f) {
    if (errno == ENOENT) {
      file = RegistryFile();
      return true;
    }
    return false;
  }
  int64_t size = 0;
  std::unique_ptr<uint8_t[]> bytes = ReadWholeFile(f, size);
  std::fclose(f);
  if (!bytes) {
    errno = EIO;
    return false;
  }
  // Every byte: a zero byte is damage to keep, not the end of the store.
  file = RegistryFile::Parse(std::string(reinterpret_cast<const char *>(bytes.get()), static_cast<size_t>(size)));
  return true;
}

// Serialises changes: a thread lock in the process, and an exclusive lock on
// the store's lock file between processes. A change reads the store afresh
// under the lock, applies itself and writes the whole file back.
class ChangeLock {
public:
  ChangeLock() : guard_(ThreadLock()) {
    const std::string path = RegKey::StorePath() + ".lock";
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) {
      error_ = errno;
      return;
    }
    while (flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        error_ = errno;
        break;
      }
    }
  }
  ~ChangeLock() {
    if (fd_ >= 0)
      close(fd_); // releases the lock
  }
  /// 0 when held, else the errno of the failure.
  int Error() const { return error_; }

private:
  static std::mutex &ThreadLock() {
    static std::mutex lock;
    return lock;
  }
  std::lock_guard<std::mutex> guard_;
  int fd_ = -1;
  int error_ = 0;
};

// Applies change to the store and writes it back; returns 0 or an errno.
// change returns false when it changed nothing (nothing is written then).
template <typename Change> int Modify(Change change) {
  ChangeLock lock;
  if (lock.Error())
    return lock.Error();
  RegistryFile file;
  if (!Load(file))
    return errno ? errno : EIO;
  if (!change(file))
    return 0;
  const std::string text = file.Text();
  // The store holds saved logins: readable by its owner only.
  AtomicFile out(RegKey::StorePath().c_str(), true);
  if (!out.Write(text.data(), text.size()) || !out.Commit())
    return out.ErrorCode() ? out.ErrorCode() : EIO;
  return 0;
}

bool Writable() {
  // A store that is a link is written beside the file behind it.
  std::string store;
  if (FileBehindLinks(RegKey::StorePath().c_str(), store) != 0)
    return false;
  const std::string folder = store.substr(0, store.find_last_of('/') + 1);
  if (access(folder.empty() ? "." : folder.c_str(), W_OK) != 0)
    return false;
  return access(store.c_str(), F_OK) != 0 || access(store.c_str(), W_OK) == 0;
}

} // namespace

std::string RegKey::StorePath() { return ConfigFolder() + "registry.ini"; }

RegKey::RegKey(int32_t root, const char *subKey) : path_(subKey ? subKey : ""), root_(root) { Open(); }

RegKey::RegKey(const RegKey &parent, const char *name) : path_(parent.path_), root_(parent.root_) {
  path_ += "\\";
  path_ += name ? name : "";
  Open();
}

std::string RegKey::FullPath() const { return std::string(RootName(root_)) + "\\" + path_; }

void RegKey::Open() {
  if (!RootName(root_))
    Throw(EINVAL, "Opening key");
  if (Writable()) {
    const std::string full = FullPath();
    if (int error = Modify([&full](RegistryFile &file) { return file.CreateKey(full); }))
      Throw(error, "Opening key");
    return;
  }
  // Full access denied: read-only, and only a key that is there.
  readOnly_ = true;
  RegistryFile file;
  if (!Load(file))
    Throw(errno, "Opening key");
  if (!file.HasKey(FullPath()))
    Throw(ENOENT, "Opening key");
}

bool RegKey::GetString(const char *name, std::string &out) const {
  RegistryFile file;
  if (!Load(file))
    Throw(errno, "Getting value for:%s", name ? name : "");
  std::optional<std::string> value = file.Value(FullPath(), name ? name : "");
  if (!value)
    return false;
  out = *value;
  return true;
}

void RegKey::PutString(const char *name, const char *text) {
  const std::string n = name ? name : "", t = text ? text : "";
  const int error = readOnly_ ? EACCES : Modify([&](RegistryFile &file) {
    file.SetValue(FullPath(), n, t);
    return true;
  });
  if (error)
    Throw(error, "Putting value:%s for:%s", t.c_str(), n.c_str());
}

void RegKey::DeleteValue(const char *name) {
  const std::string n = name ? name : "";
  RegistryFile current;
  if (!Load(current))
    Throw(errno, "Deleting value:%s", n.c_str());
  if (!current.Value(FullPath(), n))
    return; // a missing value is no error
  const int error = readOnly_ ? EACCES : Modify([&](RegistryFile &file) { return file.DeleteValue(FullPath(), n); });
  if (error)
    Throw(error, "Deleting value:%s", n.c_str());
}

void RegKey::DeleteKey(const char *name) {
  const std::string n = name ? name : "";
  if (n.empty() || !HasSubKey(name))
    return;
  const std::string child = FullPath() + "\\" + n;
  const int error = readOnly_ ? EACCES : Modify([&](RegistryFile &file) { return file.DeleteKey(child); });
  if (error)
    Throw(error, "checking for key:%s", n.c_str());
}

bool RegKey::HasSubKey(const char *name) const {
  if (!name || !*name)
    return false;
  RegistryFile file;
  return Load(file) && file.HasKey(FullPath() + "\\" + name);
}

int32_t RegKey::ValueCount() const {
  RegistryFile file;
  if (!Load(file))
    Throw(errno, "checking length for :%s", path_.c_str());
  const RegistryFile::Key *key = file.Find(FullPath());
  return key ? static_cast<int32_t>(key->values.size()) : 0;
}

int32_t RegKey::SubKeyCount() const {
  RegistryFile file;
  if (!Load(file))
    Throw(errno, "checking length for :%s", path_.c_str());
  return static_cast<int32_t>(file.SubKeys(FullPath()).size());
}

std::optional<std::string> RegKey::ValueName(int32_t index) const {
  RegistryFile file;
  if (index < 0 || !Load(file))
    return std::nullopt;
  const RegistryFile::Key *key = file.Find(FullPath());
  if (!key || static_cast<size_t>(index) >= key->values.size())
    return std::nullopt;
  return key->values[static_cast<size_t>(index)].first;
}

std::string RegKey::SubKeyName(int32_t index) const {
  RegistryFile file;
  if (index < 0 || !Load(file))
    return {};
  std::vector<std::string> names = file.SubKeys(FullPath());
  return static_cast<size_t>(index) < names.size() ? names[static_cast<size_t>(index)] : std::string();
}
