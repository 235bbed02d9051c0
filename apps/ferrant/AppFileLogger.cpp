/*
 * Appends log lines to a dated text file that is opened on the first write and replaced when the
 * day of the month changes. Write asks the clock, lets OpenNewFile choose a name when no file is
 * open, and hands failures to Fail, which ends logging for that object.
 */
#include "ferrant/AppFileLogger.h"

#include "base/FilePath.h"
#include "base/FileServices.h"
#include "base/ProgramFolders.h"

#include <cerrno>
#include <cstring>

namespace {

constexpr int kLastSequence = 999;

std::tm LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

} // namespace

AppFileLogger::AppFileLogger(const char *name, std::string folder, std::string program, LocalClock clock)
    : name_(name ? name : ""), folder_(std::move(folder)), program_(std::move(program)), clock_(std::move(clock)) {
  // An empty clock, as CreateAppFileLogger passes, means local system time.
  if (!clock_)
    clock_ = LocalNow;
}

AppFileLogger::~AppFileLogger() {
  if (file_)
    std::fclose(file_);
}

void AppFileLogger::Write(int, const char *line) {
  if (broken_)
    return;
  const std::tm now = clock_();
  if (file_ && now.tm_mday != fileDay_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!file_ && !OpenNewFile(now))
    return;
  const char *text = line ? line : "";
  const size_t length = std::strlen(text);
  // Clears any stale error, so that Fail prints this write's cause, or EIO if none was set.
  errno = 0;
  if (std::fwrite(text, 1, length, file_) != length || std::fwrite("\r\n", 1, 2, file_) != 2 ||
      std::fflush(file_) != 0)
    Fail();
}

bool AppFileLogger::OpenNewFile(const std::tm &now) {
  if (!MakeFolders(folder_.c_str())) {
    Fail();
    return false;
  }
  char date[16];
  std::snprintf(date, sizeof date, "%04d%02d%02d", now.tm_year + 1900, now.tm_mon + 1, now.tm_mday);
  // Takes the first unused number: with _0 and _1 present, _2 is opened. At 999 the search stops
  // even if that file exists, and "wb" then overwrites it.
  for (int n = 0;; ++n) {
    path_ = folder_ + program_ + "_" + name_ + "_" + date + "_" + std::to_string(n) + ".txt";
    if (n == kLastSequence || !FileExists(path_.c_str()))
      break;
  }
  file_ = OpenFile(path_.c_str(), "wb");
  if (!file_) {
    Fail();
    return false;
  }
  fileDay_ = now.tm_mday;
  return true;
}

void AppFileLogger::Fail() {
  std::printf("%s\n", std::strerror(errno ? errno : EIO));
  std::fflush(stdout);
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  broken_ = true;
}

AppFileLogger *CreateAppFileLogger(const char *name) {
  return new AppFileLogger(name, DataFolder() + "LOGS/", ProgramName(), nullptr);
}
