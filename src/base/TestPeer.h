// Test-only helpers: run a peer program (python3 and the like), start and
// stop a child process with a bounded wait, read hexadecimal test data, and
// make a temporary folder.
#pragma once

#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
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

/// Spawn attributes for a program a test starts: no signal blocked and
/// SIGTERM and SIGINT at their default, as a shell starts it, whatever the
/// starting thread blocks (a test's GUI thread blocks the two once a program's
/// leave on them is set in the test's process).
class FreshSignalsSpawn {
public:
  FreshSignalsSpawn() {
    posix_spawnattr_init(&attributes_);
    sigset_t none, reset;
    sigemptyset(&none);
    sigemptyset(&reset);
    sigaddset(&reset, SIGTERM);
    sigaddset(&reset, SIGINT);
    posix_spawnattr_setsigmask(&attributes_, &none);
    posix_spawnattr_setsigdefault(&attributes_, &reset);
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~FreshSignalsSpawn() { posix_spawnattr_destroy(&attributes_); }
  FreshSignalsSpawn(const FreshSignalsSpawn &) = delete;
  FreshSignalsSpawn &operator=(const FreshSignalsSpawn &) = delete;
  const posix_spawnattr_t *get() const { return &attributes_; }

private:
  posix_spawnattr_t attributes_;
};

/// What a running process is doing, a line per thread as /proc shows it: its
/// id and name, its state, the kernel function it waits in, and the signals
/// pending for it, pending for the process and blocked by it (hexadecimal
/// masks, bit n-1 for signal n).
inline std::string DescribeThreads(pid_t pid) {
  const std::string base = "/proc/" + std::to_string(pid) + "/task/";
  std::error_code error;
  std::vector<std::string> lines;
  for (const auto &task : std::filesystem::directory_iterator(base, error)) {
    const std::string folder = task.path().string() + "/";
    auto first = [](const std::string &path) {
      std::ifstream in(path);
      std::string line;
      std::getline(in, line);
      return line;
    };
    std::string line = task.path().filename().string() + " " + first(folder + "comm");
    std::ifstream status(folder + "status");
    for (std::string field; std::getline(status, field);)
      if (field.rfind("State:", 0) == 0 || field.rfind("SigPnd:", 0) == 0 || field.rfind("ShdPnd:", 0) == 0 ||
          field.rfind("SigBlk:", 0) == 0) {
        std::replace(field.begin(), field.end(), '\t', ' ');
        line += " " + field;
      }
    line += " wchan:" + first(folder + "wchan");
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (const std::string &line : lines)
    text += line + "\n";
  return text.empty() ? "(no threads to read)\n" : text;
}

/// Sends the signal to a child process (none for 0) and reaps it within the
/// limit: its wait status. A child still running at the limit is described
/// into *seen (DescribeThreads), then killed and reaped: the answer is
/// nothing.
inline std::optional<int> SignalAndReap(pid_t pid, int signal, std::chrono::milliseconds limit,
                                        std::string *seen = nullptr) {
  if (signal != 0)
    ::kill(pid, signal);
  int status = 0;
  // Readable once the child has ended (-1 on a kernel without it: short naps instead).
  const int exited = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const pid_t reaped = ::waitpid(pid, &status, WNOHANG);
    if (reaped == pid)
      break;
    if (reaped < 0 && errno != EINTR) {
      if (seen)
        *seen = std::string("no child of the test to wait for: ") + std::strerror(errno) + "\n";
      if (exited >= 0)
        ::close(exited);
      return std::nullopt;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      if (seen)
        *seen = DescribeThreads(pid);
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      if (exited >= 0)
        ::close(exited);
      return std::nullopt;
    }
    if (exited >= 0) {
      pollfd ended{exited, POLLIN, 0};
      ::poll(&ended, 1, static_cast<int>(left.count()));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  if (exited >= 0)
    ::close(exited);
  return status;
}

/// How long a test waits for a child process it stopped to end.
inline constexpr std::chrono::seconds kChildEndLimit{30};

/// What a test that had to kill a child says: which process, after what
/// signal (0: none, it was to end by itself), and what its threads were
/// doing (SignalAndReap's description).
inline std::string NotEndedText(const std::string &name, pid_t pid, int signal, std::chrono::milliseconds limit,
                                const std::string &seen) {
  const std::string after = signal == 0 ? std::string(" by itself") :
                                           " of signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
  return name + " (pid " + std::to_string(pid) + ") did not end within " + std::to_string(limit.count()) + " ms" +
         after + "; it was killed. Its threads then:\n" + seen;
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

/// What the symbolic link at path points to, as written in the link; "" when
/// path is no link.
inline std::string LinkText(const std::string &path) {
  std::error_code failed;
  const std::filesystem::path to = std::filesystem::read_symlink(path, failed);
  return failed ? std::string() : to.string();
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

