// MonitorFilters: the monitor's filters and its log file, shared by the GUI
// thread, which changes them, and the input's thread, which runs every record
// through the display rule. Every operation takes the one lock.
#pragma once

#include "base/LogRecord.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

/// The kinds the monitor lists, in row order: kinds 1-12.
inline constexpr int32_t kMonitorKinds = 12;

class MonitorFilters {
public:
  MonitorFilters() = default;
  ~MonitorFilters();
  MonitorFilters(const MonitorFilters &) = delete;
  MonitorFilters &operator=(const MonitorFilters &) = delete;

  // ---- kinds and subsystems; a kind outside 1-12 is never on ----
  bool Global(uint32_t kind);
  void SetGlobal(uint32_t kind, bool on);
  /// Flips the kind's global flag and marks the filters changed; answers the
  /// new value.
  bool FlipGlobal(uint32_t kind);
  /// Puts the name in the table with every kind off (replacing an entry of
  /// that name), or every kind on when its first character is an upper-case
  /// letter.
  void AddSubsystem(const std::string &name);
  /// The subsystem's flag for the kind; true for a name not in the table.
  bool SubsystemFlag(const std::string &name, uint32_t kind);
  bool HasSubsystem(const std::string &name);
  /// Flips the subsystem's flag for the kind (an entry with every kind off is
  /// made first when the name is missing) and marks the filters changed;
  /// answers the new value.
  bool FlipSubsystem(const std::string &name, uint32_t kind);
  void ClearSubsystems();

  /// Whether the filters changed since the last call; clears the flag.
  bool TakeFiltersChanged();

  // ---- what the inputs ask ----
  bool ClsAccepted(uint32_t kind) { return Global(kind); }
  /// The category's flag for the kind when it is listed, else the global flag.
  bool Accepted(const char *category, uint32_t kind);

  // ---- the display rule ----
  void SetHold(bool hold);
  void SetIpFilter(const std::string &text);
  void SetMsgFilter(const std::string &text);

  /// Runs a record through the display rule: the sender and text filters
  /// (records with a source only), the kind and subsystem flags; a passing
  /// line, its control bytes escaped and line breaks at its end dropped, goes
  /// to the log file when it is open (cut to 253 characters, held or not).
  /// Answers true, with the line, when it is to be shown. A write that fails
  /// closes the log file and leaves the reason for TakeLogError.
  bool Display(const LogRecord &record, const char *source, std::string &line);

  // ---- the log file ----
  /// Opens the file for appending (a relative name in the program's data
  /// folder). False, logging off, with the reason in error.
  bool OpenLogFile(const std::string &name, std::string &error);
  void CloseLogFile();
  bool LogFileOn();
  /// While on, the log file's lines are flushed together when it goes off
  /// rather than one by one (the input handles a batch of records).
  void SetLogBatch(bool on);
  /// Why a write to the log file failed since the last call (logging went
  /// off then); false when none did.
  bool TakeLogError(std::string &error);

private:
  struct NoCase {
    bool operator()(const std::string &a, const std::string &b) const;
  };
  using KindFlags = std::array<bool, 13>;
  static bool InRange(uint32_t kind) { return kind >= 1 && kind <= kMonitorKinds; }

  std::mutex lock_;
  std::array<bool, 13> global_{};
  std::map<std::string, KindFlags, NoCase> subsystems_;
  bool filtersChanged_ = false;
  bool hold_ = false;
  bool logBatch_ = false;
  std::string ipFilter_;
  std::string msgFilter_;
  // Closes the log file after a failed write, with the reason kept (the
  // lock held).
  void LogWriteFailed();

  std::FILE *logFile_ = nullptr;
  std::string logPath_;
  std::string logError_;
};
