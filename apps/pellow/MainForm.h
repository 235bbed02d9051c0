// MainForm: the message monitor's window (dialog 105). It shows the records
// its input delivers as lines, filters them by kind, subsystem, sender and
// text, can hold the display and appends every shown line to a log file. It
// is the MsgLogger of its input: the input calls it on its own thread, and
// the lines reach the window through the form's poster in arrival order, one
// post for each batch of records the input handles.
#pragma once

#include "forms/Form.h"
#include "pellow/MonitorConfig.h"
#include "pellow/MonitorFilters.h"
#include "pellow/inputs/Pellowitor.h"
// The window's, its icons' and controls' ids, named in the script.
#include "resources/pellow/pellow_ids.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class MainForm : public Form, public MsgLogger {
public:
  /// Builds the window from the configuration and starts its input; the
  /// form deletes itself when it closes.
  explicit MainForm(const MonitorConfig &config);
  ~MainForm() override;

  // ---- MsgLogger, on the input's thread ----
  bool FiltersChanged() override { return filters_.TakeFiltersChanged(); }
  bool ClsAccepted(uint32_t kind) override { return filters_.ClsAccepted(kind); }
  bool Accepted(const char *category, uint32_t kind, const char *source) override;
  void Log(const char *name, const LogRecord &record, const char *source) override;
  void BeginBatch() override;
  void EndBatch() override;

  // ---- the form ----
  bool Action(int32_t id) override;
  bool newvalue(int32_t id, FormValue *value, int32_t sx) override;
  bool newselect(int32_t id, int32_t sx, int32_t select) override;
  void usermsg(intptr_t first, intptr_t second) override;

  MonitorFilters &filters() { return filters_; }
  Pellowitor *input() { return input_.get(); }
  /// Whether Start of the input succeeded.
  bool inputstarted() const { return inputStarted_; }

private:
  /// Lines from the input waiting for the GUI thread, in arrival order: no
  /// more than the window keeps, as older ones would scroll away unseen.
  struct LineQueue {
    std::mutex lock;
    std::deque<std::string> lines;
    bool posted = false;   ///< a post for the lines is on its way
    bool batching = false; ///< the input is in a batch: it posts at its end
    std::string logError;  ///< why the log file closed itself, to be said
  };
  /// Asks the GUI thread for the waiting lines unless a post is on its way;
  /// the queue's lock is held.
  bool TakePost();

  void addsubsystem(const std::string &name);
  void setmark(int32_t id, int32_t row, bool on);
  void setlogfile(bool on);

  MonitorFilters filters_;
  std::shared_ptr<LineQueue> queue_ = std::make_shared<LineQueue>();
  FormPoster poster_;
  std::unique_ptr<Pellowitor> input_;
  bool inputStarted_ = false;
  /// The GUI thread while the input starts, and the input's own lines then.
  /// The input's thread reads it in Log while the GUI thread sets it.
  std::atomic<std::thread::id> starting_{};
  std::vector<std::string> startLines_;
  std::string applicationName_;
  std::string logFileName_;
  std::string subsystem_; ///< chosen in 1016
  int32_t globalRow_ = -1;    ///< row + 1 chosen in 1010, -1 none
  int32_t subsystemRow_ = -1; ///< row + 1 chosen in 1009, -1 none
};

/// The program's start-up: reads the configuration (the command line names
/// its file; else the data folder's pellow_config.txt, else RCDATA 106, else
/// the command line itself) and opens the main window. False, with no
/// window, when there is no application name.
bool PellowAppInit(const char *commandLine);
