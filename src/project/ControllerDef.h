// ControllerDef: one controller of the project (its kind, how the program
// reaches it, its comm channels with their devices, the points it records to
// the cloud history and publishes over MQTT, and its change stamps), its
// owner callbacks, its factories and record 3003 with the point-list record
// 3022.
#pragma once

#include "base/RefHolder.h"
#include "project/CommDef.h"
#include "defs/Cord.h"
#include "defs/DefStamps.h"
#include "defs/QNDef.h"

#include <cstdint>
#include <memory>
#include <vector>

class ControllerDef;
class DeviceDef;
class pStreamW;
class pStreamReader;
class SimNVStore;

/// Controller kinds.
enum ControllerKind : int32_t {
  kControllerNetwork = 0, ///< a network controller the user adds
  kControllerHosted = 1,  ///< the project's default controller, hosted by this program
  kControllerESP = 2,     ///< an ESP32-family controller
};

inline constexpr const char kDefaultControllerName[] = "DefaultController";

/// How the program reaches a controller; copied as a whole.
struct ControllerConnection {
  static constexpr int kTextSize = 256;

  char Host[kTextSize] = "localhost"; ///< "IP Address"
  int32_t Port = 8150;                ///< "Port"
  char Password[kTextSize] = {};      ///< "Password"
  uint8_t CloudConnect = 0;           ///< 1: reached through the cloud relay ("Cloud Connect")
  uint8_t Options[3] = {};            ///< RS-485 backplate, command port mode 1, command port mode 0
  uint8_t Option = 0;                 ///< reached over Bluetooth
  char ConnectName[kTextSize] = {};   ///< the name the cloud knows the controller by ("Connect Name")
  char SerialPort[kTextSize] = "COM1";
  char Text[kTextSize] = {}; ///< the Bluetooth device name
  /// 0 direct, 1 through the cloud; for an ESP32-family controller 2 direct,
  /// 3 through the cloud. Derived from the kind and CloudConnect.
  int32_t ConnectionMode = 0;
};
static_assert(sizeof(ControllerConnection) == 1296);

/// The MQTT publishing settings of an ESP32-family controller.
struct MqttSettings {
  static constexpr int kTextSize = 64;

  char Broker[kTextSize] = {};
  char UserName[kTextSize] = {};
  char Password[kTextSize] = {};
  char BaseTopic[kTextSize] = {};
  int32_t Port = 1883;
};
static_assert(sizeof(MqttSettings) == 260);

/// The owner of a controller (the project).
class ControllerDefParent {
public:
  /// A controller reports a change with the flag word of DefChangeFlag.
  virtual void ControllerDefChanged(int32_t flags) = 0;
  /// A level-1 address of the controller carrying the given stamps.
  virtual void GetControllerCord(Cord &out, ControllerDef *controller, const DefStamps &stamps) = 0;
  /// Where the simulated devices of the project keep their values; none
  /// outside a project (they then keep them by their names).
  virtual std::shared_ptr<SimNVStore> GetSimNVStore() { return nullptr; }

protected:
  ~ControllerDefParent() = default;
};

class ControllerDef : public CommDefParent, public QNDef {
public:
  static constexpr uint32_t kRecordType = 3003;
  static constexpr uint32_t kRecordVersion = 5018;
  static constexpr uint32_t kPointListRecordType = 3022;
  static constexpr uint32_t kPointListRecordVersion = 100;

  using QNDef::QNDef;
  ~ControllerDef() override = default;

  /// False only for the controller carried inside an ESP32-family device
  /// (kind 2 with the built-in flag set).
  virtual bool IsStandalone() = 0;
  /// The version of the record the controller was read from; 5018 when made.
  virtual int32_t GetStoredVersion() = 0;
  /// First: network services and published points; second: comm list.
  virtual DefStamps GetStamps() const = 0;
  /// The controller's name and, above level 1, "." and the comm's CordText;
  /// at most 255 characters. Valid until the next call.
  virtual const char *CordText(const Cord &cord) = 0;
  /// Records 3000 and 3003 nested in the parent; withDevices false stores
  /// every comm without its devices.
  virtual void Write(pStreamW &parent, bool withDevices) = 0;
  virtual void SetParent(ControllerDefParent *parent) = 0;
  virtual ControllerDefParent *GetParent() = 0;
  /// 1 while simulating, otherwise the kind.
  virtual int32_t GetRunMode() = 0;
  virtual int32_t GetKind() = 0;
  /// Stores the kind without a report.
  virtual void SetKind(int32_t kind) = 0;

  // Cloud history.
  virtual void SetCloudHistNames(const char *account, const char *name) = 0;
  virtual void InitCloudHistNames(const char *account, const char *name) = 0;
  virtual const char *GetCloudHistName() = 0;
  virtual const char *GetCloudHistAccount() = 0;
  virtual void SetCloudHistRate(int32_t rate) = 0;
  virtual void InitCloudHistRate(int32_t rate) = 0;
  virtual int32_t GetCloudHistRate() = 0;
  virtual uint8_t GetCloudHistOption() = 0;
  virtual void SetCloudHistOption(uint8_t option) = 0;
  virtual void InitCloudHistOption(uint8_t option) = 0;
  virtual int32_t GetCloudHistRateMode() = 0;
  /// Stores without a report.
  virtual void InitCloudHistRateMode(int32_t mode) = 0;
  virtual void SetCloudHistPlan(int32_t plan) = 0;
  virtual int32_t GetCloudHistPlan() = 0;
  virtual void SetRecordingCost(float cost) = 0;
  virtual float GetRecordingCost() = 0;
  virtual void ClearHistSettingsChanged() = 0;
  virtual bool HistSettingsChanged() = 0;

  // Connection.
  /// Copies the value, derives the connection mode, reports 0.
  virtual void SetConnection(const ControllerConnection &connection) = 0;
  virtual ControllerConnection GetConnection() = 0;
  virtual const char *GetConnectName() = 0;

  // Comms.
  virtual int32_t CommCount() = 0;
  /// The first comm with exactly that name, -1 when none.
  virtual int32_t FindCommIndex(const char *name) = 0;
  virtual int32_t IndexOfComm(const CommDef *comm) = 0;
  /// Null when index is out of range.
  virtual CommDef *GetComm(int32_t index) = 0;
  /// Reports 0x400, adopts the comm and appends it (position -1 or beyond
  /// the list) or inserts it before position; returns its index.
  virtual int32_t InsertComm(const RefHolder<CommDef> &comm, int32_t position) = 0;
  /// Out of range: nothing; else reports 0x400 and removes the comm.
  virtual void RemoveComm(int32_t index) = 0;
  /// In range: adopts the comm and puts it in place of the old one; no report.
  virtual void ReplaceComm(const RefHolder<CommDef> &comm, int32_t index) = 0;
  /// Moves every comm whose name other lacks into removed, then takes the
  /// other's stamps. Adds no comm.
  virtual void SyncComms(std::vector<RefHolder<CommDef>> &removed, ControllerDef &other) = 0;
  virtual CommDef *GetFirstComm() = 0;
  /// Every comm, the first one included, by name ignoring letter case.
  virtual void SortComms() = 0;
  virtual bool IsCommNameFree(const char *name) = 0;
  /// A unique name from the base name of the port kind.
  virtual const char *NewCommName(int32_t kind) = 0;
  /// False when a serial comm other than the first uses the port (case ignored).
  virtual bool IsComPortFree(const char *name) = 0;
  /// The first free "COM%d" from 1 on. Valid until the next call.
  virtual const char *NextFreeComPort() = 0;
  /// base, else its numbered successors; "----" after 100 tries. Valid
  /// until the next call.
  virtual const char *MakeUniqueCommName(const char *base) = 0;

  // Stamps and references.
  /// When expected is all ones or equals the first stamp, sets it; true then.
  virtual bool SetFirstStamp(int64_t expected, int64_t value) = 0;
  virtual int64_t GetRecordedListStamp() = 0;
  virtual void SetRecordedListStamp(int64_t stamp) = 0;
  /// A comm, device or block moved from `from` to `to`: the recorded points
  /// and every comm follow.
  virtual void UpdateRefs(const Cord &from, const Cord &to) = 0;
  virtual void SetSimulating(bool simulating) = 0;
  /// The controller's own level-1 address with its stamps.
  virtual void GetControllerCord(Cord &out) = 0;

  // Recorded and published points.
  virtual CordList GetRecordedPoints() = 0;
  /// Keeps the entries that resolve to a block, renews the recorded-list
  /// stamp, reports 0.
  virtual void SetRecordedPoints(const CordList &points) = 0;
  /// Takes the list as it is, without a check or a report.
  virtual void AssignRecordedPoints(const CordList &points) = 0;
  virtual int32_t CountRecordedPoints() = 0;
  virtual CordList GetPublishedPoints() = 0;
  /// Keeps the entries that resolve; reports 0x80 when report is true.
  virtual void SetPublishedPoints(const CordList &points, bool report) = 0;
  virtual MqttSettings GetMqttSettings() = 0;
  /// Stores and reports 0x80.
  virtual void SetMqttSettings(const MqttSettings &settings) = 0;

  int32_t GetDefType() const override { return kDefController; }
  /// Renames the controller and reports change flag 1.
  void SetName(const char *name) override;
};

/// A new controller with "InternalComm" and its internal device "IO" (model
/// 26 at 247 for kind 2; model 14 at 248 for kind 1, at 247 otherwise).
RefHolder<ControllerDef> CreateControllerDef(int32_t kind, bool builtIn, const char *name);
/// A new ESP32-family device standing for a new controller of kind 2 named
/// name; the controller is the device's owner. Without builtIn the
/// controller also gets the comm "comm".
RefHolder<DeviceDef> CreateDeviceWithController(int32_t model, bool builtIn, const char *name, int32_t address);
/// Reads records 3000 and 3003 from the parent. Never empty: a short or
/// damaged record gives a controller with the defaults of what is missing.
RefHolder<ControllerDef> ReadControllerDef(pStreamReader &parent);
/// A deep copy, made by writing and reading back.
RefHolder<ControllerDef> ControllerDefClone(ControllerDef &controller);

/// Record 3022 nested in the parent: the entries grouped by device.
void WritePointList(pStreamW &parent, const CordList &points);
/// Reads record 3022 from the parent; counts are held to the bytes present.
CordList ReadPointList(pStreamReader &parent);

/// Installs the controller service that device definitions use to read,
/// write and make the controllers they carry. The controller factories and
/// the project manager install it; calling it again does no harm.
void InstallControllerDefServices();
/// Drops the controllers carried by devices that nothing else holds any more.
/// A device and the controller it carries refer to each other, so the
/// service keeps such controllers and lets them go here.
void ReleaseUnusedOwnerControllers();
/// A holder of the controller the device carries, sharing the one the
/// service keeps (so a controller made by CreateDeviceWithController can be
/// added to the project); empty when the service holds none for it.
RefHolder<ControllerDef> GetOwnerControllerHolder(DeviceDef &device);
