// FerrantPanels: the uploader's connection panels, child forms of its main
// form shown one at a time below the connection choice: the local serial
// port (dialog 154), the Modbus TCP gateway (559), the TCP/IP server gateway
// (563) and the ESP32 controller over UDP (578). The first three edit the
// port settings of the main form's comm definition; the ESP32 panel edits
// the main form's ESP32 link and can search the local network for
// controllers.
#pragma once

// The panels' dialog ids, named in the script.
#include "resources/ferrant/ferrant_ids.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CommDef;
class Form;

/// The main form as its panels see it.
class COMMPortDefDlgParent {
public:
  /// A panel changed a port setting (nothing to do in the uploader).
  virtual void PortSettingsChanged() = 0;
  /// The ESP32 panel's values after each change.
  virtual void SetEspLinkParams(const char *address, int32_t port, const char *password, const char *connectName,
                                bool cloud) = 0;

protected:
  ~COMMPortDefDlgParent() = default;
};

class COMMPortDefDlg {
public:
  virtual ~COMMPortDefDlg() = default;
  /// Moves the panel to (x, y) in its parent, sizes it and shows it.
  virtual void Show(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
  virtual void Hide() = 0;
  /// Fills the controls from the comm's port settings and edits those from
  /// now on (the ESP32 panel only refreshes).
  virtual void Load(CommDef *comm) = 0;
  /// The ESP32 link's values (only the ESP32 panel takes them); texts keep
  /// 255 characters, null gives an empty text.
  virtual void SetEspLink(const char *address, int32_t port, const char *password, const char *connectName,
                          bool cloud) = 0;
  /// The panel's form.
  virtual Form &form() = 0;
};

COMMPortDefDlg *CreateCommDlgSerialPort(Form *owner, COMMPortDefDlgParent *parent);
COMMPortDefDlg *CreateCommDlgMBGateway(Form *owner, COMMPortDefDlgParent *parent);
COMMPortDefDlg *CreateCommDlgServerGateway(Form *owner, COMMPortDefDlgParent *parent);
COMMPortDefDlg *CreateCommDlgVexoE(Form *owner, COMMPortDefDlgParent *parent);

/// The serial panel's rates: the labels and the baud each stands for
/// ("115000" stands for 115200).
struct FerrantRate {
  const char *label;
  int32_t baud;
};
inline constexpr FerrantRate kFerrantRates[] = {
    {"9600", 9600}, {"19200", 19200}, {"38400", 38400}, {"57600", 57600}, {"115000", 115200}};

/// An ESP32 controller that answered the search of the local network.
struct FoundEspController {
  std::string address; ///< its address text (up to 31 characters)
  int32_t deviceNumber = 0;
  int32_t identCode = 0; ///< the model's identity code
};
/// The search of the local network: the controllers found, or none with the
/// reason in error.
using EspControllerSearch = std::function<std::vector<FoundEspController>(std::string &error)>;
/// Installs the search the ESP32 panel's Find runs (the ESP32 link's device
/// discovery). Until one is installed Find finds nothing.
void SetEspControllerSearch(EspControllerSearch search);
/// The picker's line of a found controller: "%s - %s%d" (address, short
/// name, device number), at most 63 characters.
std::string FoundControllerLine(const FoundEspController &controller);
