// The legacy project readers: old project records, controllers, comms, port
// settings and devices. The old block records are in LegacyBlocks.cpp.
#include "project/LegacyProject.h"

#include "base/TextHelpers.h"
#include "base/pStreamRecord.h"
#include "project/COMMPortDef.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/DeviceDef.h"
#include "project/DisplayParmList.h"
#include "project/ProjectData.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kHeaderVersion = 202;      // enclosing records from here hold old headers
constexpr uint32_t kHeaderStampVersion = 203; // headers from here start with a stamp
constexpr int kControllerNameSize = 64;
constexpr int kCommNameSize = 256;
constexpr int kDeviceNameSize = 265;
constexpr int kOldDeviceNameSize = 40;
constexpr int kNotesSize = 8192;
constexpr int32_t kOldModelRemap = 10;

constexpr int32_t kOldBaudRate = 19200;
constexpr int32_t kOldTimeOut = 500;
constexpr int32_t kDefaultGatewayPort = 502;
constexpr int32_t kDefaultWebServicePort = 8651;
constexpr int kWebServiceTextSize = 256;
constexpr int kGatewayHostSize = 256;
constexpr int kPortNameSize = 32;

/// Smallest stored size of a nested record.
constexpr int32_t kMinRecord = kRecordHeaderSize;

/// A raw text field of size bytes, always ended; empty when the bytes are
/// missing.
std::string ReadRawText(pStreamReader &record, int size) {
  std::vector<char> text(static_cast<size_t>(size) + 1, 0);
  if (!record.Read(text.data(), size))
    return {};
  return text.data();
}

void SkipInt32(pStreamReader &record) {
  int32_t dropped = 0;
  record.GetInt32(&dropped);
}

void SkipNested(pStreamReader &record) { pStreamReader skipped(&record); }

/// The old header that precedes a controller, comm or device in records of
/// version 202 and above: its name (nameSize bytes); empty when there is no
/// header.
std::string ReadOldHeader(pStreamReader &enclosing, int nameSize) {
  if (enclosing.Version() < kHeaderVersion)
    return {};
  pStreamReader header(&enclosing);
  if (header.Version() >= kHeaderStampVersion)
    header.Skip(8);
  header.Skip(1); // flag
  return ReadRawText(header, nameSize);
}

/// Reads up to count items of at least minBytes each while the record holds
/// them; read must consume what it reads.
template <class ReadOne> void ForEachStored(pStreamReader &record, int32_t count, int32_t minBytes, ReadOne read) {
  for (int32_t i = 0; i < count && record.Remaining() >= minBytes; ++i) {
    const int32_t before = record.Offset();
    read();
    if (record.Offset() == before)
      break;
  }
}

/// The smallest stored size of an old device in a record of that version.
int32_t MinDeviceBytes(const pStreamReader &enclosing) {
  return enclosing.Version() >= kHeaderVersion ? 2 * kMinRecord : kMinRecord;
}

void ReadDevicesInto(pStreamReader &record, int32_t count, CommDef &comm) {
  ForEachStored(record, count, MinDeviceBytes(record),
                [&] { comm.InsertDevice(ReadOldDevice(record, 0), -1); });
}

} // namespace

RefHolder<COMMPortDef> ReadOldPortSettings(pStreamReader &reader, COMMPortDefParent *parent) {
  pStreamReader record(&reader);
  const uint32_t version = record.Version();
  int32_t kind = 0;
  int32_t portNumber = -1;
  int32_t gatewayPort = kDefaultGatewayPort;
  int32_t webServicePort = kDefaultWebServicePort;
  int32_t driverId = 0;
  uint8_t tcp = 0;
  std::string portName;
  bool namedPort = false;
  std::string webServiceHost;
  std::string webServicePassword;
  std::string webServiceUser;

  record.GetInt32(&kind);
  record.GetInt32(&portNumber);
  SkipInt32(record);
  const std::string gatewayHost = ReadRawText(record, kGatewayHostSize);
  if (version >= 101)
    record.GetInt32(&gatewayPort);
  if (version >= 102) {
    portName = ReadRawText(record, kPortNameSize);
    namedPort = true;
  } else if (portNumber >= 0 && portNumber <= 11) {
    char name[16];
    std::snprintf(name, sizeof name, "COM%d", static_cast<int>(portNumber) + 1);
    portName = name;
    namedPort = true;
  }
  if (version >= 103) {
    webServiceHost = ReadRawText(record, kWebServiceTextSize);
    record.GetInt32(&webServicePort);
    webServicePassword = ReadRawText(record, kWebServiceTextSize);
    webServiceUser = ReadRawText(record, kWebServiceTextSize);
  }
  if (version >= 104)
    record.GetInt32(&driverId);
  if (version >= 105)
    record.GetByte(&tcp);

  RefHolder<COMMPortDef> settings = CreateCommPortDef(kind, nullptr);
  SerialPortDef *serial = settings->GetSerial();
  if (namedPort)
    serial->SetPortName(portName.c_str());
  serial->SetBaudRate(kOldBaudRate);
  serial->SetTimeOut(kOldTimeOut);
  settings->GetMBGateway()->SetHost(gatewayHost.c_str());
  settings->GetMBGateway()->SetPort(gatewayPort);
  MeshelnetDef *webService = settings->GetMeshelnet();
  webService->SetHost(webServiceHost.c_str());
  webService->SetPort(webServicePort);
  webService->SetPassword(webServicePassword.c_str());
  webService->SetUserName(webServiceUser.c_str());
  webService->SetDriverId(driverId);
  webService->SetTcp(tcp != 0);

  RefHolder<COMMPortDef> copy = CopyCommPortDef(settings.get(), parent);
  return copy ? copy : settings;
}

RefHolder<DeviceDef> ReadOldDevice(pStreamReader &reader, uint8_t internalFlag) {
  ReadOldHeader(reader, kDeviceNameSize); // the device record names it again
  pStreamReader record(&reader);
  const uint32_t version = record.Version();
  const auto model = static_cast<int32_t>(record.Type());

  if (version < 105)
    record.Skip(8);
  int32_t address = 0;
  record.GetInt32(&address);
  const std::string name = ReadRawText(record, version < 105 ? kOldDeviceNameSize : kDeviceNameSize);

  RefHolder<DeviceDef> device = CreateDeviceDef(model, name.c_str(), address, internalFlag);
  for (int32_t n = device->BlockCount(63); n > 0; --n)
    device->RemoveBlock(0);

  int32_t count = 0;
  record.GetInt32(&count);
  const bool remap = model == kOldModelRemap;
  ForEachStored(record, count, kMinRecord, [&] {
    if (RefHolder<FncBlkDef> block = ReadOldBlock(record, remap))
      device->AddBlock(block);
  });

  count = 0;
  record.GetInt32(&count);
  ForEachStored(record, count, kMinRecord, [&] { SkipNested(record); }); // links
  SkipInt32(record);
  device->GetDisplayParmList().Read(record);
  if (version >= 102)
    SkipNested(record);
  if (version >= 103)
    record.Skip(80);
  if (version >= 104) {
    const std::string notes = ReadRawText(record, kNotesSize);
    if (!IsBlankText(notes.c_str()))
      device->SetAuxValue("Notes", reinterpret_cast<const uint8_t *>(notes.c_str()),
                          static_cast<int32_t>(notes.size() + 1), 0);
  }
  // From version 106 16 reserved bytes end the record.
  return device;
}

RefHolder<CommDef> ReadOldComm(pStreamReader &reader) {
  const std::string name = ReadOldHeader(reader, kCommNameSize);
  RefHolder<CommDef> comm = CreateCommDef(kPortSerial, false, name.c_str());
  pStreamReader record(&reader);
  SkipInt32(record);
  int32_t count = 0;
  record.GetInt32(&count);
  ReadDevicesInto(record, count, *comm);
  RefHolder<COMMPortDef> settings = ReadOldPortSettings(record, comm.get());
  comm->SetPortSettings(settings.get());
  return comm;
}

RefHolder<ControllerDef> ReadOldController(pStreamReader &reader) {
  const std::string name = ReadOldHeader(reader, kControllerNameSize);
  RefHolder<ControllerDef> controller = CreateControllerDef(kControllerNetwork, false, name.c_str());
  pStreamReader record(&reader);
  // Stamp, name, a number, notes and three texts (among them the old
  // controller's password): none of them has a place today.
  record.Skip(8 + kControllerNameSize + 4 + kNotesSize + 2 * kControllerNameSize);
  int32_t count = 0;
  record.GetInt32(&count);

  // The controller's own device joins the "InternalComm" the controller was
  // made with, after its default device, so that the comm's name stays unique
  // and the device can be found by its address.
  RefHolder<DeviceDef> own = ReadOldDevice(record, 1);
  own->SetAddress(0);
  CommDef *internal = controller->GetComm(controller->FindCommIndex(kInternalCommName));
  if (!internal) {
    controller->InsertComm(CreateCommDef(kPortSerial, true, kInternalCommName), -1);
    internal = controller->GetComm(controller->FindCommIndex(kInternalCommName));
  }
  if (internal)
    internal->InsertDevice(own, -1);

  ForEachStored(record, count - 1, 4 + kMinRecord, [&] {
    SkipInt32(record);
    controller->InsertComm(ReadOldComm(record), -1);
  });
  // Then a byte, two numbers, 64 bytes and a number, all dropped.
  return controller;
}

void ReadLegacyProject(pStreamReader &top, ProjectData &data, ProjectParent *parent) {
  const uint32_t version = top.Version();
  if (version >= kHeaderVersion)
    SkipNested(top); // the project's old header

  RefHolder<ControllerDef> hosted = CreateControllerDef(kControllerHosted, true, kDefaultControllerName);
  hosted->SetParent(parent);
  data.Controllers.push_back(hosted);

  if (version < kHeaderVersion) {
    // One hosted controller with one comm.
    RefHolder<COMMPortDef> settings = ReadOldPortSettings(top, nullptr);
    SkipNested(top); // the old port
    SkipInt32(top);
    RefHolder<CommDef> comm = CreateCommDef(settings->GetKind(), false, "comm");
    comm->SetPortSettings(settings.get());
    int32_t count = 0;
    top.GetInt32(&count);
    ReadDevicesInto(top, count, *comm);
    // One number, from version 101 a second one, dropped.
    hosted->InsertComm(comm, -1);
  } else {
    // A list of controllers and comms.
    pStreamReader list(&top);
    int32_t count = 0;
    list.GetInt32(&count);
    ForEachStored(list, count, 4 + kMinRecord, [&] {
      int32_t kind = 0;
      list.GetInt32(&kind);
      if (kind == kControllerHosted) {
        RefHolder<ControllerDef> controller = ReadOldController(list);
        controller->SetParent(parent);
        data.Controllers.push_back(controller);
      } else {
        hosted->InsertComm(ReadOldComm(list), -1);
      }
    });
    // Two numbers, a list of names and reserved bytes follow; none is kept.
  }

  SafeStrCopy(data.SavedBy, "43x", ProjectData::kTextSize);
  data.HomePage[0] = 0;
}
