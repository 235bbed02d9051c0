// Test helpers for controllers and projects: a clock that moves one second
// per reading, record helpers and a controller holding a bit of everything.
#pragma once

#include "base/RefHolder.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "blocks/AVFncBlkDef.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "defs/DefStamps.h"
#include "project/DeviceDef.h"
#include "project/DeviceModels.h"
#include "project/ProjectMgr.h"

#include <cstring>
#include <vector>

namespace controllerfixtures {

using Bytes = std::vector<uint8_t>;

/// The project's memory image.
inline Bytes ProjectImage(ProjectMgr &project) {
  uint8_t *data = nullptr;
  int32_t length = 0;
  project.SaveToMemory(&data, &length);
  Bytes bytes(data, data + length);
  delete[] data;
  return bytes;
}

/// Every reading of the stamp clock is one second after the previous one,
/// so any stamp a change takes differs from every earlier one.
struct SteppingClock {
  static inline int64_t now = 0;
  static int64_t Read() { return now += 10000000; }

  SteppingClock() {
    now = 133000000000000000; // late 2022
    SetDefStampClock(&Read);
  }
  ~SteppingClock() { SetDefStampClock(nullptr); }
};

/// The controller's records inside a top-level record, as a clone makes them.
inline Bytes Stored(ControllerDef &controller, bool withDevices = true) {
  RefHolder<bStreamPlus> s(CreatebStreamPlus(4096));
  {
    pStreamWriter top(s.get(), 0, ControllerDef::kRecordVersion);
    controller.Write(top, withDevices);
  }
  return {s->Data(), s->Data() + s->Size()};
}

inline RefHolder<ControllerDef> ReadStoredController(const Bytes &bytes) {
  pStreamReader top(bytes.data(), static_cast<int32_t>(bytes.size()));
  return ReadControllerDef(top);
}

inline Cord BlockCord(ControllerDef &controller, const char *comm, int32_t address, const char *block) {
  Cord cord;
  cord.Set(controller.GetName(), comm, address, block);
  return cord;
}

/// A controller with one comm of every port kind, a few devices with extra
/// blocks, an ESP32 device stored with its own controller, recorded and
/// published points and every setting away from its default.
inline RefHolder<ControllerDef> RichController(const char *name = "Plant") {
  RefHolder<ControllerDef> controller = CreateControllerDef(kControllerNetwork, false, name);
  const char *const commNames[] = {"bus", "gateway", "meshel", "radio", "server", "sim"};
  for (int32_t kind = 0; kind <= 5; ++kind) {
    RefHolder<CommDef> comm = CreateCommDef(kind, false, commNames[kind]);
    controller->InsertComm(comm, -1);
    for (int32_t n = 0; n < 2; ++n) {
      RefHolder<DeviceDef> device = CreateDeviceDef(kModelRerov5A, "Room", 10 * kind + n + 1, 0);
      device->AddBlock(RefHolder<FncBlkDef>(new AVFncBlkDef("Setpoint")));
      comm->InsertDevice(device, -1);
    }
  }
  controller->GetComm(1)->InsertDevice(CreateDeviceWithController(kModelMarloE, true, "Esp1", 40), -1);

  ControllerConnection connection = controller->GetConnection();
  std::strcpy(connection.Host, "10.0.0.7");
  connection.Port = 8155;
  std::strcpy(connection.Password, "pw");
  connection.CloudConnect = 1;
  connection.Options[1] = 1;
  connection.Option = 1;
  std::strcpy(connection.ConnectName, "plant-7");
  std::strcpy(connection.SerialPort, "COM4");
  std::strcpy(connection.Text, "bt-plant");
  controller->SetConnection(connection);

  MqttSettings mqtt;
  std::strcpy(mqtt.Broker, "broker.local");
  std::strcpy(mqtt.UserName, "user");
  std::strcpy(mqtt.Password, "secret");
  std::strcpy(mqtt.BaseTopic, "plant");
  mqtt.Port = 8883;
  controller->SetMqttSettings(mqtt);
  controller->SetCloudHistNames("account", "history");
  controller->SetCloudHistRate(120);
  controller->SetCloudHistOption(3);
  controller->InitCloudHistRateMode(2);
  controller->SetCloudHistPlan(4);
  controller->SetRecordingCost(1.5f);
  controller->SetRecordedPoints({BlockCord(*controller, "bus", 1, "Setpoint"), BlockCord(*controller, "bus", 2, "Tint"),
                                 BlockCord(*controller, "bus", 1, "Tint"),
                                 BlockCord(*controller, "InternalComm", 248, "ADD")});
  controller->SetPublishedPoints({BlockCord(*controller, "radio", 31, "Setpoint")}, true);
  return controller;
}

} // namespace controllerfixtures
