// Test-only helpers: run a peer program (python3 and the like), read
// hexadecimal test data, and make a temporary folder.
#pragma once

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <vector>

/// Runs a shell command and returns what it wrote on stdout, or nothing when
/// it could not be started or did not end with status 0.
inline std::optional<std::string> RunPeer(const std::string &command) {
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe)
    return std::nullopt;
  std::string output;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0)
    output.append(chunk, n);
  if (pclose(pipe) != 0)
    return std::nullopt;
  return output;
}

/// True when python3 can be run.
inline bool HavePython() { return RunPeer("python3 -c 'print(1)' 2>/dev/null").has_value(); }

/// True when python3 has the ciphers of the cryptography package (the peer
/// scripts that scramble their frames need them).
inline bool HavePythonCiphers() {
  static const bool have =
      RunPeer("python3 -c 'import cryptography.hazmat.primitives.ciphers' 2>/dev/null").has_value();
  return have;
}

/// True when the tests run in CI (CI set and not "0" or "false"), where the
/// set-up script installs every peer program and a missing one is a fault.
inline bool PeersRequired() {
  const char *ci = std::getenv("CI");
  return ci && *ci && std::string(ci) != "0" && std::string(ci) != "false";
}

/// Leaves the test when a peer program is missing: it fails in CI and is
/// skipped, with the reason, elsewhere.
#define SKIP_WITHOUT_PEER(available, what)                                                   \
  do {                                                                                       \
    if (!(available)) {                                                                      \
      if (PeersRequired())                                                                   \
        FAIL() << (what) << " is missing; scripts/install-deps.sh installs it";              \
      GTEST_SKIP() << (what) << " is not available";                                         \
    }                                                                                        \
  } while (0)

/// The bytes written as pairs of hexadecimal digits.
inline std::string FromHex(const std::string &hex) {
  auto digit = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(digit(hex[i]) << 4 | digit(hex[i + 1]));
  return bytes;
}

/// A new folder under /tmp, removed with everything in it at the end.
class TempFolder {
public:
  TempFolder() {
    char pattern[] = "/tmp/quillon_test_XXXXXX";
    if (mkdtemp(pattern))
      path_ = std::string(pattern) + "/";
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path_.empty())
      std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder &) = delete;
  TempFolder &operator=(const TempFolder &) = delete;

  /// The folder with its trailing '/'.
  const std::string &Path() const { return path_; }
  /// The folder followed by name.
  std::string operator/(const std::string &name) const { return path_ + name; }

  /// Writes bytes into the file name of the folder (made with its parents).
  void Write(const std::string &name, const std::string &bytes) const {
    std::filesystem::path file(path_ + name);
    std::filesystem::create_directories(file.parent_path());
    if (FILE *f = std::fopen(file.c_str(), "wb")) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
  }
  /// The bytes of the file name of the folder ("" when it cannot be read).
  std::string Read(const std::string &name) const {
    std::string bytes;
    if (FILE *f = std::fopen((path_ + name).c_str(), "rb")) {
      char chunk[4096];
      size_t n;
      while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.append(chunk, n);
      std::fclose(f);
    }
    return bytes;
  }

private:
  std::string path_;
};

/// Sets an environment variable (null: unsets it) for a scope, restoring the
/// old value after.
class ScopedEnv {
public:
  ScopedEnv(const char *name, const std::string &value) : ScopedEnv(name, value.c_str()) {}
  ScopedEnv(const char *name, const char *value) : name_(name) {
    if (const char *old = std::getenv(name))
      old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv &) = delete;
  ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
  const char *name_;
  std::optional<std::string> old_;
};

/// The names in a folder, sorted.
inline std::vector<std::string> FolderEntries(const std::string &folder) {
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Every file larger than limit bytes fails to grow, as on a full disk.
class ScopedFileSizeLimit {
public:
  explicit ScopedFileSizeLimit(rlim_t limit) {
    getrlimit(RLIMIT_FSIZE, &old_);
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lower = old_;
    lower.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &lower);
  }
  ~ScopedFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldHandler_);
  }
  ScopedFileSizeLimit(const ScopedFileSizeLimit &) = delete;
  ScopedFileSizeLimit &operator=(const ScopedFileSizeLimit &) = delete;

private:
  rlimit old_{};
  void (*oldHandler_)(int) = nullptr;
};

