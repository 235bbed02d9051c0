// The editor helpers of the remote value blocks' network parameter: where the
// value is read from or written to (a block of a device on a comm of the same
// controller, a Modbus register over RS485 or TCP, a block of another ESP32
// controller, an MQTT topic, or a block of the edited device itself).
// NetParmEditorHlp serves the read blocks everywhere and the write blocks off
// the ESP32 family; NetParmVEXOWAV_EditorHlp is the smaller one of the write
// blocks on ESP32-family devices.
#pragma once

#include "blocks/RemoteSource.h"
#include "progeditor/BlkEditor.h"

#include <cstdint>
#include <vector>

class CommDef;
class ControllerDef;

/// The controls NetParmEditorHlp is given, in its constructor's order; 0
/// for a control the dialog lacks.
struct NetParmControls {
  int32_t funcLabel, funcList, commList, deviceList, blockList, timeOut, defaultValue, mask;
  int32_t modbusRs485, quillonRs485, modbusTcp, quillonTcp; ///< the radios of kinds 1, 0, 3 and 2
  int32_t ip, reg, devAddr, commLabel, devAddrLabel, blockLabel, dropScan, ipLabel, portLabel, port;
  int32_t broker, mqttPort, user, password, topic, jsonItem;
  int32_t mqtt, local; ///< the radios of kinds 4 and 5
  int32_t cloud;
};

class NetParmEditorHlp : public EditorHelper {
public:
  NetParmEditorHlp(const NetParmControls &ids, BlockField<RemoteSource> field);
  void SetForm(FncBlkEditor *form) override;
  void Attach(FncBlkDef &block) override;
  void Show() override;
  bool newvalue(int32_t id, FormValue *value, int32_t sx) override;
  bool newselect(int32_t id, int32_t sx, int32_t select) override;

  const NetParmControls &Controls() const { return ids_; }

private:
  void Visibility();
  void Moves();
  void FillComms();
  void FillDevices();
  void FillControllers();
  void FillBlocks();
  void FillOwnBlocks();
  void SetKind(int32_t kind);
  void SetJsonItem(bool on);
  /// The controller whose blocks the link names: the remote one of kind 2,
  /// else the device's own.
  ControllerDef *LinkController() const;
  bool Esp() const;
  int32_t Model() const;
  void Move(int32_t id, int32_t x);
  void Show(int32_t id, bool on);
  void Enable(int32_t id, bool on);

  NetParmControls ids_;
  BlockField<RemoteSource> field_;
  RemoteSource *source_ = nullptr;
  FncBlkDef *block_ = nullptr;
  bool write_ = false;
  ControllerDef *controller_ = nullptr;
  ControllerDef *remote_ = nullptr;
  int32_t internalAddr_ = -1;
  CommDef *comm_ = nullptr;
  std::vector<int32_t> addresses_;
};

class NetParmVEXOWAV_EditorHlp : public EditorHelper {
public:
  /// hideModbusTcp hides the "ModbusTCP" radio.
  NetParmVEXOWAV_EditorHlp(BlockField<RemoteSource> field, int32_t mask, int32_t hideModbusTcp);
  void SetForm(FncBlkEditor *form) override;
  void Attach(FncBlkDef &block) override;
  void Show() override;
  bool newvalue(int32_t id, FormValue *value, int32_t sx) override;
  bool newselect(int32_t id, int32_t sx, int32_t select) override;

private:
  void FillBlocks(DeviceDef *from, bool physicalOutputs);
  CommDef *SecondComm() const;

  BlockField<RemoteSource> field_;
  int32_t mask_;
  int32_t hideModbusTcp_;
  RemoteSource *source_ = nullptr;
  FncBlkDef *block_ = nullptr;
  std::vector<int32_t> addresses_;
};

/// The controls of the remote value dialogs: RAV and RDV (kind masks 8
/// and 4), and WAV and WDV (8 and 4) off the ESP32 family.
NetParmControls ReadNetParmControls(bool digital);
NetParmControls WriteNetParmControls(bool digital);

/// The function-code list's entries.
extern const char *const kModbusReadCodes[5];
