// AppFileLogger: the uploader's job log on disk. Every line goes into a text
// file of the day under "LOGS/" of the data folder, named
// "<program>_<logger>_<YYYYMMDD>_<n>.txt" with n the first number from 0 not
// yet taken that day (999 is reused when all are), one line and "\r\n" at a
// time. A run that passes midnight goes on in the new day's file. After a
// file error the error is printed once on the console and the logger writes
// nothing more.
#pragma once

#include "base/AppMsgLog.h"

#include <cstdio>
#include <ctime>
#include <functional>
#include <string>

class AppFileLogger : public AppMsgLog {
public:
  /// The local time, asked at each line (tests give a clock of their own).
  using LocalClock = std::function<std::tm()>;

  AppFileLogger(const char *name, std::string folder, std::string program, LocalClock clock);
  ~AppFileLogger() override;
  AppFileLogger(const AppFileLogger &) = delete;
  AppFileLogger &operator=(const AppFileLogger &) = delete;

  /// The file lines go to now; empty before the first line.
  const std::string &Path() const { return path_; }
  /// A file error ended the logging.
  bool Broken() const { return broken_; }

protected:
  void Write(int kind, const char *line) override;

private:
  bool OpenNewFile(const std::tm &now);
  void Fail();

  std::string name_;
  std::string folder_;
  std::string program_;
  LocalClock clock_;
  std::FILE *file_ = nullptr;
  bool broken_ = false;
  int fileDay_ = 0;
  std::string path_;
};

/// The main form's logger: name ("log"), the data folder's "LOGS/", the
/// program's name and the local clock.
AppFileLogger *CreateAppFileLogger(const char *name);
