// BrennicMainForm: the Modbus test tool's main window (dialog 101). It
// chooses the device link (serial port, Modbus TCP gateway or the Meshel web
// service) with its settings, shows the last request and answer in
// hexadecimal, hosts the four pages in its tab control and runs every
// transaction of the pages and of the server gateway's connections.
#pragma once

#include "brennic/BrennicSettings.h"
#include "brennicwin/MbDlg.h"
// The main window's control ids, named in the script.
#include "resources/brennic/brennic_ids.h"

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

class CommNet;
struct RcDataResource;
class GatewayNet;
class Meshel;
class qnNet;

/// The serial rates of combo 1082.
struct BrennicRate {
  const char *name;
  int32_t baud;
  char parity;
};
inline constexpr BrennicRate kBrennicRates[] = {{"9600", 9600, 'N'},   {"19.2K", 19200, 'N'}, {"38.4K", 38400, 'N'},
                                                {"57.6K", 57600, 'N'}, {"115K", 115200, 'N'}, {"2400E", 2400, 'E'}};
constexpr int32_t kBrennicPortNames = 15;
/// The reply time-out of a transaction and the serial port's own.
constexpr int32_t kBrennicTransactionMs = 600;
constexpr int32_t kBrennicPortTimeoutMs = 500;
inline constexpr const char *kBrennicVersion = "V636";

class BrennicMainForm : public MbDlgParent {
public:
  /// Builds the window from the settings file of the application name.
  explicit BrennicMainForm(const char *applicationName);
  ~BrennicMainForm() override;

  MBResult *Transaction(const uint8_t *pdu, int32_t length, int32_t address) override;
  void ReleaseComm() override;
  int32_t RegisterBase() override;

  bool Action(int32_t id) override;
  bool newvalue(int32_t id, FormValue *value, int32_t sx) override;
  bool newselect(int32_t id, int32_t sx, int32_t select) override;
  void usermsg(intptr_t first, intptr_t second) override;

  /// For tests: the settings as they stand, the transports and the pages.
  BrennicSettings settings();
  CommNet *serial() { return serial_.get(); }
  GatewayNet *gateway() { return gateway_.get(); }
  Meshel *meshel() { return meshel_.get(); }
  qnNet *current();
  MbDlgChild *page(int32_t index) { return index >= 0 && index < 4 ? pages_[index].get() : nullptr; }
  /// The settings file's path.
  std::string settingsPath() const;

private:
  void setkind(int32_t kind);
  void applyvisibility();
  void showpage(int32_t index);
  /// Refills 1081; at start (open) the transport takes the chosen port.
  void fillports(bool available, bool open);
  void openserial(const char *name, int32_t rate, char parity);
  void configuremeshel();
  void meshelidlabel();
  void releaselocked();
  /// Shows a text in 1005 or 1006: at once on the GUI thread, else posted.
  void showtext(int32_t id, std::string text);

  std::string applicationName_;
  std::mutex lock_; ///< settings_ and the transports, against the server's threads
  BrennicSettings settings_;
  std::unique_ptr<CommNet> serial_;
  std::unique_ptr<GatewayNet> gateway_;
  std::unique_ptr<Meshel> meshel_;
  qnNet *current_ = nullptr;
  /// "Undefined" chosen in 1081: the serial link stays closed.
  bool noPort_ = false;
  std::unique_ptr<MbDlgChild> pages_[4];
  int32_t shown_ = -1;
  std::thread::id guiThread_;
  std::mutex textLock_;
  std::deque<std::pair<int32_t, std::string>> texts_;
};

/// The program's start-up: the OEM text (RCDATA 102) names the application,
/// then the main window opens. False, with a line on the standard output
/// and no window, when either step fails. SIGTERM and SIGINT leave through
/// the window's Close, which saves the settings.
bool BrennicAppInit(const char *commandLine);
/// The same with the OEM text given (null: it could not be read).
bool BrennicAppStart(const RcDataResource *oemData);
