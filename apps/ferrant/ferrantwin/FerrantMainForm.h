// FerrantMainForm: the field uploader's main form (dialog 104). The user
// picks the connection to a bus of Modbus devices (local serial port, Modbus
// TCP gateway, TCP/IP server gateway, or an ESP32 controller over UDP) in the
// panel of that kind, types the device addresses and runs jobs on them; the
// jobs write into the log box and the day's log file. The settings are read
// when the form is built and written when it closes.
#pragma once

#include "ferrant/AppFileLogger.h"
#include "ferrant/FerrantOem.h"
#include "ferrant/FerrantSettings.h"
#include "ferrant/JobLogText.h"
#include "ferrantwin/FerrantPanels.h"
#include "forms/Form.h"
// The form's, its icon's, OEM text's and controls' ids, named in the script.
#include "resources/ferrant/ferrant_ids.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CommNet;
class GatewayNet;
class KelvarIntf;
class ServerGatewayNet;
class qnNet;

inline constexpr const char *kFerrantVersion = "V636";
/// The serial transport's reply time-out.
constexpr int32_t kFerrantSerialTimeoutMs = 500;

class FerrantMainForm : public Form, public COMMPortDefDlgParent, public AppMsgLogger {
public:
  /// A job of a command button, run after BeginJob and EnsureTransport.
  using Job = std::function<void(FerrantMainForm &form)>;

  /// Builds the form from the settings file (when there is one).
  FerrantMainForm(const FerrantOem &oem, std::string settingsPath);
  ~FerrantMainForm() override;

  bool Action(int32_t id) override;
  bool newvalue(int32_t id, FormValue *value, int32_t sx) override;
  bool newselect(int32_t id, int32_t sx, int32_t select) override;
  /// Saves the settings as the form closes.
  bool closing() override;

  void PortSettingsChanged() override {}
  void SetEspLinkParams(const char *address, int32_t port, const char *password, const char *connectName,
                        bool cloud) override;
  void Log(int kind, const char *format, ...) override __attribute__((format(printf, 3, 4)));

  /// Empties the log; the first job creates the day's log file's logger.
  void BeginJob();
  /// Makes the current transport match the connection kind; false when it
  /// could not be set up (the job then reports each device's failure).
  bool EnsureTransport();
  /// Installs the job of a command button (the upload, scan, reset, clock,
  /// Modbus parameters and non-volatile jobs).
  static void SetJob(int32_t id, Job job);

  /// Reads the address list for a job into addresses (none: true and
  /// empty). A list holding a number no device may have (1 ... 254 but 247,
  /// the rule of Add Device(s)) is refused before anything is sent: false,
  /// the reason in the log and in the error box as "<job> failed - <reason>".
  bool JobAddresses(const char *job, std::vector<int> &addresses);
  /// What the jobs read.
  FerrantSettings &settings() { return settings_; }
  qnNet *current() { return current_; }
  AppFileLogger *logger() { return logger_.get(); }
  const std::string &logText() const { return log_.Text(); }
  /// For tests: the ESP32 link's state and the transports.
  bool espLinkOpen() const { return espLinkOpen_; }
  KelvarIntf *kelvar() { return kelvar_.get(); }
  CommNet *serial() { return serial_.get(); }
  GatewayNet *gateway() { return gateway_.get(); }
  ServerGatewayNet *serverGateway() { return serverGateway_.get(); }
  qnNet *esp() { return esp_.get(); }
  COMMPortDefDlg *panel() { return panel_; }
  COMMPortDefDlg *panelOf(int32_t kind);
  /// Writes the settings file; false when it could not be written.
  bool saveSettings();

private:
  void showpanel();
  bool openEspLink();

  FerrantOem oem_;
  std::string settingsPath_;
  FerrantSettings settings_;
  JobLogText log_;
  std::unique_ptr<AppFileLogger> logger_;
  std::unique_ptr<KelvarIntf> kelvar_;
  std::unique_ptr<qnNet> esp_;
  std::unique_ptr<CommNet> serial_;
  std::unique_ptr<GatewayNet> gateway_;
  std::unique_ptr<ServerGatewayNet> serverGateway_;
  qnNet *current_ = nullptr;
  bool espLinkOpen_ = false;
  std::unique_ptr<COMMPortDefDlg> serialPanel_;
  std::unique_ptr<COMMPortDefDlg> gatewayPanel_;
  std::unique_ptr<COMMPortDefDlg> serverGatewayPanel_;
  std::unique_ptr<COMMPortDefDlg> espPanel_;
  COMMPortDefDlg *panel_ = nullptr;
};

/// The program's start-up: the OEM text (a missing one keeps the built-in
/// values), the history recorder, the open project, the main form, the
/// network interface and the virtual-node client, in that order. Returns
/// true; the program ends when the form closes. SIGTERM and SIGINT close it
/// as its Cancel does, saving the settings.
bool FerrantAppInit(const char *commandLine);
