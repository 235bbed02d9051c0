// The references of an ESP32-family program: the source references of the
// remote values, the SCAN entries, the destinations of the remote writes,
// and the tables they fill, with the network, internal value, MQTT and
// device option sections laid out behind the input curves.
#include "compiler/KelvarProg.h"

#include "base/NumberText.h"
#include "base/TextHelpers.h"
#include "blocks/FncBlkDef.h"
#include "blocks/RVFncBlkDef.h"
#include "blocks/SNPFncBlkDef.h"
#include "blocks/WRVFncBlkDef.h"
#include "compiler/CompactProgBase.h"
#include "compiler/CompileDeviceProgram.h"
#include "compiler/qnProgParent.h"
#include "defs/PointRef.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/DeviceModels.h"
#include "project/DisplayParmList.h"
#include "project/MarloEDisplayDef.h"
#include "project/SiteEnvironmentVars.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <tuple>
#include <cstring>
#include <limits>

namespace {

// These codes form the first member of a KelvarSourceRef and tell which table or field block the
// remaining members point into; a source that can't be resolved gets a reference without one of
// these codes.
constexpr uint8_t kRefPeerRead = 1;
constexpr uint8_t kRefPeerModbus = 3;
constexpr uint8_t kRefFieldBlock = 4;
constexpr uint8_t kRefSerialModbus = 5;
constexpr uint8_t kRefHostPoint = 6;
constexpr uint8_t kRefAliasPoint = 7;
constexpr uint8_t kRefModbusTcp = 8;
constexpr uint8_t kRefMqtt = 9;
/// The area of a value of the controller's internal device, read by key.
constexpr uint32_t kInternalArea = 6;
// A field device of this model is reached by raw register only: ResolveRegister sends it to the
// serial table instead of looking for a block, and WriteNetworkTables leaves it out of the device
// and block rows. The two places have to agree.
constexpr int32_t kGenericModbusModel = 21;
constexpr int32_t kDefaultControllerPort = 8150;
constexpr char kSerialConnection[] = "COM1";

std::string KelvarText(const char *text) { return text ? text : ""; }

// Registers are numbered from 1 in the project and from 0 in the image. The unsigned cast makes
// the result wrap into 16 bits: 1 gives 0, 0 gives 0xFFFF.
uint16_t KelvarRegisterLess1(int32_t reg) { return static_cast<uint16_t>(static_cast<uint32_t>(reg - 1) & 0xFFFFu); }

// The field comm (comm 1) of a controller, or null.
CommDef *KelvarFieldComm(ControllerDef *controller) {
  return controller && controller->CommCount() > 1 ? controller->GetComm(1) : nullptr;
}

DeviceDef *KelvarDeviceAt(CommDef *comm, int32_t address) {
  if (!comm)
    return nullptr;
  const int32_t index = comm->FindDeviceIndex(address);
  return index >= 0 ? comm->GetDevice(index) : nullptr;
}

// Calls visit for every remote read block of the devices on the
// controller's comms from index 1 on.
template <class Visit> void KelvarForEachRemoteRead(ControllerDef &controller, Visit visit) {
  for (int32_t c = 1; c < controller.CommCount(); ++c) {
    CommDef *comm = controller.GetComm(c);
    // The test for comm sits in the loop condition, so a missing comm is passed over without
    // ending the outer loop.
    for (int32_t d = 0; comm && d < comm->DeviceCount(); ++d) {
      DeviceDef *device = comm->GetDevice(d);
      const int32_t blocks = device ? device->BlockCount(63) : 0;
      for (int32_t b = 0; b < blocks; ++b) {
        // The holder lasts for one pass of the loop, so visit has to copy what it needs from the
        // block and not keep the reference.
        RefHolder<FncBlkDef> block = device->GetBlock(b);
        if (auto *rv = block ? dynamic_cast<RVFncBlkDef *>(block.get()) : nullptr)
          visit(*rv);
      }
    }
  }
}

std::string KelvarDeviceText(DeviceDef &device) {
  // The buffer holds the longest result: 80 characters of name, two brackets, up to 11 characters
  // of address and the terminator make 94. A device "Pump" at address 5 becomes "Pump(05)".
  char text[96];
  std::snprintf(text, sizeof text, "%.80s(%02d)", device.GetName() ? device.GetName() : "",
                static_cast<int>(device.GetAddress()));
  return text;
}

} // namespace

// ResolveByName uses this key as the id of a read from the internal device, and
// WriteInternalValues lists the served blocks under it. Both sides have to go through this
// function, or a read would name a key that isn't listed.
uint16_t KelvarIdentityKey(uint32_t identity) { return static_cast<uint16_t>(Fold16(identity) & 0xFFFFu); }

// Turns a block's place in a compiled program into the area and register under which a peer reads
// it. On false the caller must not use out, since digital may already have been set.
bool KelvarPeerValueOf(const qnHwProg *program, int32_t blockIndex, KelvarPeerValue &out) {
  if (!program || blockIndex < 0)
    return false;
  // An index still at 0xFFFF after BlockInfo means the block has no place to read.
  uint16_t index = 0xFFFF, base = 0;
  bool digital = false;
  program->BlockInfo(index, base, digital, blockIndex);
  if (index == 0xFFFF)
    return false;
  out.digital = digital;
  if (digital) {
    out.area = 5;
    out.reg = static_cast<uint32_t>(base) + index;
  } else if (index < 28) {
    out.area = 5;
    // The first 28 analogs follow the base at four registers apiece: with base 100, index 3 is
    // register 112.
    out.reg = static_cast<uint32_t>(base) + 4u * index;
  } else if (index < 124) {
    // Indexes 28 to 123 are spread over areas 70 to 72, 32 values to an area. Index 65 is 37 past
    // the start, which gives area 71 and, as the sixth value there, register 20.
    out.area = 70u + (index - 28u) / 32u;
    out.reg = ((index - 28u) % 32u) * 4u;
  } else {
    return false; // beyond the areas the device maps
  }
  return true;
}

// Compiles a target device at its first use and keeps the program in lookUps_, which owns it, so
// several sources on one device cost one compilation. The pointer must not be deleted by the
// caller. A reference-only program gets null, and KelvarPeerValueOf answers false for that.
qnHwProg *KELVARProgImpl::LookUp(DeviceDef *target) {
  if (!target || referenceOnly_)
    return nullptr;
  auto it = lookUps_.find(target);
  if (it == lookUps_.end()) {
    // A target of the same family is compiled for this program's version, because the places of
    // its blocks are read from the result; other types are compiled with version 0.
    const int32_t version = IsKelvarDeviceType(target->GetModelType()) ? programVersion_ : 0;
    it = lookUps_
             .emplace(target, std::unique_ptr<qnHwProg>(
                                  CompileDeviceProgram("", target, version, parent_, baseTopic_.c_str(), true)))
             .first;
  }
  return it->second.get();
}

// Replaces the site variables in a text. Null is accepted and gives an empty string, as does a
// null result of the substitution.
std::string KELVARProgImpl::SiteText(const char *text) const {
  return KelvarText(theSiteEnvironmentVars->Substitute(text ? text : ""));
}

// Finds the value behind a device address and a block name. For the internal device only the area
// and identity are set, and the caller derives an id from the identity; for other devices the
// area, register and digital flag come from the compiled program and identity stays as it was.
bool KELVARProgImpl::PeerValue(int32_t address, const char *name, KelvarPeerValue &value, bool &internalTarget,
                               uint32_t &identity) {
  DeviceDef *internal = device_->GetInternalDevice();
  // The internal device is tested first, so it wins over another device that FindDevice would give
  // for the same address.
  internalTarget = internal && internal->GetAddress() == address;
  DeviceDef *target = internalTarget ? internal : device_->FindDevice(address);
  if (!target || IsBlankText(name))
    return false;
  const int32_t index = target->FindBlockIndex(name);
  if (index < 0)
    return false;
  if (internalTarget) {
    RefHolder<FncBlkDef> block = target->GetBlock(index);
    if (!block)
      return false;
    identity = block->BlockId;
    value.area = kInternalArea;
    return true;
  }
  return KelvarPeerValueOf(LookUp(target), index, value);
}

// Resolves a source given by block name. The internal device refers straight to a block index of a
// field device; other devices get a row in the peer read table and refer to it by id.
KelvarSourceRef KELVARProgImpl::ResolveByName(const RemoteSource &source) {
  KelvarSourceRef ref;
  const auto address = static_cast<uint8_t>(source.DevAddr);
  if (internal_) {
    // The controller's internal device reads the blocks of its field comm.
    if (!controller_)
      return {kRefFieldBlock, 0, 0, KelvarLayout::kNoBlock};
    DeviceDef *target = KelvarDeviceAt(KelvarFieldComm(controller_), source.DevAddr);
    if (!target)
      return ref;
    const int32_t index = target->FindBlockIndex(source.Name.Text());
    // kNoBlock is the marker for "not found", so both a negative index and one that would reach
    // the marker are turned into it.
    return {kRefFieldBlock, 0, address,
            index >= 0 && index < KelvarLayout::kNoBlock ? static_cast<uint16_t>(index) : KelvarLayout::kNoBlock};
  }
  // The address is set before the early returns below, so a source that can't be resolved still
  // carries its device address.
  ref.address = address;
  if (referenceOnly_)
    return ref;
  KelvarPeerValue value;
  bool internalTarget = false;
  uint32_t identity = 0;
  if (!PeerValue(source.DevAddr, source.Name.Text(), value, internalTarget, identity))
    return ref;
  uint32_t id = 0;
  if (internalTarget) {
    // A value of the internal device is known by the key of its block's identity, not by a running
    // number. A key of 0 gives way to the next id of the table.
    id = KelvarIdentityKey(identity);
    if (id == 0)
      id = peerReads_.NextId();
  } else {
    id = peerReads_.NextId();
  }
  // The same id goes into the table row and into the returned reference; it is the only link
  // between the two.
  peerReads_.Add(static_cast<uint32_t>(source.DevAddr), value.area, value.digital, value.reg, id);
  return {kRefPeerRead, static_cast<uint8_t>(value.area), address, static_cast<uint16_t>(id)};
}

// Resolves a source given by Modbus register. A program other than the internal device's uses the
// peer Modbus table. The internal device looks for the block that owns the register, or adds a
// serial row when the device is unknown or of the generic Modbus model.
KelvarSourceRef KELVARProgImpl::ResolveRegister(FncBlkDef &block, const RemoteSource &source) {
  const auto function = static_cast<uint32_t>(source.ReadFunctionCode(block.TypeFlags()));
  const auto address = static_cast<uint8_t>(source.DevAddr);
  if (!internal_) {
    // The register is passed here as configured, whereas the serial and TCP rows receive it
    // already reduced by 1.
    const uint32_t id = peerModbus_.Add(static_cast<uint32_t>(source.DevAddr), function,
                                        static_cast<uint32_t>(source.Register));
    return {kRefPeerModbus, static_cast<uint8_t>(function), address, static_cast<uint16_t>(id)};
  }
  if (!controller_)
    return {kRefFieldBlock, 0, 0, KelvarLayout::kNoBlock};
  DeviceDef *target = KelvarDeviceAt(KelvarFieldComm(controller_), source.DevAddr);
  if (target && target->GetModelType() != kGenericModbusModel) {
    const int32_t index = target->FindBlockByRegister(source.Register);
    return {kRefFieldBlock, 0, address,
            index >= 0 && index < KelvarLayout::kNoBlock ? static_cast<uint16_t>(index) : KelvarLayout::kNoBlock};
  }
  const int32_t id = modbusSerial_.Add({function, kSerialConnection, static_cast<uint32_t>(source.TcpPort),
                                        static_cast<uint32_t>(source.DevAddr), KelvarRegisterLess1(source.Register),
                                        source.DropScanOnError});
  return {kRefSerialModbus, 0, 0, static_cast<uint16_t>(id)};
}

KelvarSourceRef KELVARProgImpl::ResolveNetworkPoint(const RemoteSource &source) {
  if (!parent_ || referenceOnly_)
    return {};
  // The controller's name travels in the source's further text.
  ProgConnection connection;
  // The defaults have to be in place before GetControllerConnection is called, so that they stand
  // for whatever it leaves unset.
  SafeStrCopy(connection.Host, "localhost", sizeof connection.Host);
  connection.Port = kDefaultControllerPort;
  parent_->GetControllerConnection(source.ExtraText, connection);
  char address[16];
  // The path holds the device address as decimal text; CompleteMqtt builds its paths the same way
  // and reads the number back with atoi.
  std::snprintf(address, sizeof address, "%d", static_cast<int>(source.DevAddr));
  QNPointDef path;
  path.Set(source.ExtraText, source.Comm, address, source.Name.Text());
  const auto device = static_cast<uint32_t>(source.DevAddr);
  // A cloud source needs a connection name to go into the alias table. With a blank name it is
  // stored by host and port like a source without the cloud option.
  if (source.CloudConnect && !IsBlankText(connection.ConnectName)) {
    const int32_t id = aliasPoints_.Add(connection.ConnectName, 10, device, source.DropScanOnError, path);
    return {kRefAliasPoint, 0, 0, static_cast<uint16_t>(id)};
  }
  const int32_t id = hostPoints_.Add(SiteText(connection.Host), static_cast<uint32_t>(connection.Port), device,
                                     source.DropScanOnError, path);
  return {kRefHostPoint, 0, 0, static_cast<uint16_t>(id)};
}

// Chooses the table by transport and returns the reference to the row. It has to run for the
// sources before WriteSections, which writes the tables out. A transport not listed here gives an
// empty reference.
KelvarSourceRef KELVARProgImpl::ResolveSource(FncBlkDef &block, const RemoteSource &source, int64_t at) {
  switch (source.Transport) {
  case RemoteSource::kQuillonRS485:
    return ResolveByName(source);
  case RemoteSource::kModbusRS485:
    return ResolveRegister(block, source);
  case RemoteSource::kQuillonTCP:
    return ResolveNetworkPoint(source);
  case RemoteSource::kModbusTCP: {
    const int32_t id = modbusTcp_.Add({static_cast<uint32_t>(source.ReadFunctionCode(block.TypeFlags())),
                                       SiteText(source.IP), static_cast<uint32_t>(source.TcpPort),
                                       static_cast<uint32_t>(source.DevAddr), KelvarRegisterLess1(source.Register),
                                       source.DropScanOnError});
    return {kRefModbusTcp, 0, 0, static_cast<uint16_t>(id)};
  }
  case RemoteSource::kMqtt: {
    // Without a broker there is nothing to subscribe to, so no row is added.
    if (IsBlankText(source.Broker))
      return {};
    KelvarMqttSource mqtt{static_cast<uint32_t>(source.JsonItemOn),
                          source.Broker,
                          static_cast<uint32_t>(source.MqttPort),
                          source.Username,
                          source.Password,
                          source.Topic,
                          source.JsonItem};
    // Only this transport uses at: the table is given the image position at + 3 together with the
    // source, and is handed the image later through Order. The caller must therefore pass the
    // position where this reference is really placed.
    const uint32_t position = mqtt_.Add(std::move(mqtt), at + 3);
    return {kRefMqtt, 0, 0, static_cast<uint16_t>(position)};
  }
  default:
    return {};
  }
}

// Writes the destination fields of a remote write block into its record, which starts at at. A
// transport the program version doesn't support keeps code 255 and index 0, while address, host
// and port are written in either case.
void KELVARProgImpl::EncodeDestination(int64_t at, WRVFncBlkDef &block) {
  const RemoteSource &target = block.Source;
  const bool digital = block.GetType() == kBlkWDV;
  uint8_t code = 255;
  uint32_t index = 0;
  std::string host = SiteText(target.IP);
  switch (target.Transport) {
  case RemoteSource::kQuillonRS485:
    if (programVersion_ >= 32) {
      code = 0;
      // From here on a block that isn't found, or a reference-only program, leaves the marker in
      // place of an index.
      index = KelvarLayout::kNoBlock;
      if (!referenceOnly_)
        if (DeviceDef *device = KelvarDeviceAt(KelvarFieldComm(controller_), target.DevAddr)) {
          const int32_t found = device->FindBlockIndex(target.Name.Text());
          if (found >= 0 && found < KelvarLayout::kNoBlock)
            index = static_cast<uint32_t>(found);
        }
    }
    break;
  case RemoteSource::kLocalBlock:
    if (programVersion_ >= 29) {
      // The meaning of code 0 depends on the version: in versions 29 to 31 it is a local block,
      // from 32 on it is a block on the field comm and local blocks move to 3.
      code = programVersion_ >= 32 ? 3 : 0;
      index = referenceOnly_ ? KelvarLayout::kNoBlock : BlockIndexOf(target.Name.Text());
    }
    break;
  case RemoteSource::kModbusRS485:
  case RemoteSource::kModbusTCP:
    // Serial and TCP destinations share the codes 1 for analog and 2 for digital; the host text
    // tells them apart, being the serial port's name for RS-485.
    code = digital ? 2 : 1;
    index = KelvarRegisterLess1(target.Register);
    if (target.Transport == RemoteSource::kModbusRS485) {
      host = kSerialConnection;
    } else {
      char key[160];
      // NetworkConnections builds its keys in the same form, so that reads and writes to one host
      // and port count as one connection. Host "plc" with port 502 gives "plc502". Change both
      // places together.
      std::snprintf(key, sizeof key, "%s%d", host.c_str(), static_cast<int>(target.TcpPort));
      writeConnections_.insert(key);
    }
    break;
  default:
    break;
  }
  image_.PutU8(at + 28, code);
  image_.PutU8(at + 29, static_cast<uint32_t>(target.DevAddr) & 0xFFu);
  image_.PutU16(at + 30, index);
  image_.PutText(at + 36, host.c_str(), 32);
  image_.PutU32(at + 68, static_cast<uint32_t>(target.TcpPort));
}

// Writes the SCAN entries, four bytes apiece, and returns the position behind them. Points come
// first as address, area and 0, then registers as address, function and register less 1. A
// reference-only program writes none and reports a count of 0.
int64_t KELVARProgImpl::EncodeScanEntries(int64_t at, uint16_t &count) {
  count = 0;
  if (referenceOnly_)
    return at;
  // The set merges points that share a device and an area, and fixes the order of the entries.
  // Three points of device 3 that all lie in area 5 give one entry.
  std::set<std::pair<uint32_t, uint32_t>> pairs;
  for (const DeviceNameRef &ref : nameRefs_) {
    if (ref.DeviceAddress == 0 || IsBlankText(ref.Comm.c_str()) || IsBlankText(ref.Point.c_str()))
      continue;
    KelvarPeerValue value;
    bool internalTarget = false;
    uint32_t identity = 0;
    // Only the area is used from the result; a name that can't be resolved adds no entry.
    if (PeerValue(ref.DeviceAddress, ref.Point.c_str(), value, internalTarget, identity))
      pairs.emplace(static_cast<uint32_t>(ref.DeviceAddress) & 0xFFu, value.area & 0xFFu);
  }
  std::set<std::tuple<uint32_t, uint32_t, uint32_t>> triples;
  for (const DeviceRegisterRef &ref : registerRefs_)
    if (ref.DeviceAddress != 0 && ref.Parameter != 0)
      triples.emplace(static_cast<uint32_t>(ref.DeviceAddress) & 0xFFu, static_cast<uint32_t>(ref.Parameter) & 0xFFu,
                      KelvarRegisterLess1(ref.Register));
  for (const auto &[address, area] : pairs) {
    image_.PutU8(at, address);
    image_.PutU8(at + 1, area);
    image_.PutU16(at + 2, 0);
    at += 4;
  }
  for (const auto &[address, function, reg] : triples) {
    image_.PutU8(at, address);
    image_.PutU8(at + 1, function);
    image_.PutU16(at + 2, reg);
    at += 4;
  }
  count = static_cast<uint16_t>(pairs.size() + triples.size());
  return at;
}

// Writes the names of the controller and comm, one row per listed device and one row per block,
// and puts their positions into the header. For a program without a field comm the header entries
// are still written, with sizes and counts of 0.
int64_t KELVARProgImpl::WriteNetworkTables(int64_t at) {
  // The controller's internal device serves the field comm: only its image
  // lists the comm's devices and blocks.
  CommDef *field = internal_ ? KelvarFieldComm(controller_) : nullptr;
  const int32_t devices = field ? field->DeviceCount() : 0;
  image_.PutU32(310, static_cast<uint32_t>(at));
  image_.PutU32(314, devices > 0 ? KelvarLayout::kNetworkNamesSize : 0);
  if (devices > 0) {
    image_.PutText(at, controller_->GetName(), 48);
    image_.PutText(at + 48, field->GetName(), 48);
    at += KelvarLayout::kNetworkNamesSize;
  }
  // Both passes below go through this one list, because the device rows hold positions in the
  // block rows and so depend on the same devices in the same order.
  std::vector<DeviceDef *> listed;
  for (int32_t i = 0; i < devices; ++i)
    if (DeviceDef *d = field->GetDevice(i); d && d->GetModelType() != kGenericModbusModel)
      listed.push_back(d);

  const int64_t deviceRows = at;
  int32_t blockRows = 0;
  for (DeviceDef *d : listed) {
    int32_t digitals = 0, analogs = 0;
    const int32_t blocks = d->BlockCount(63);
    // Null blocks are left out here and in the second pass alike; otherwise the counts would not
    // match the rows written.
    for (int32_t b = 0; b < blocks; ++b)
      if (RefHolder<FncBlkDef> block = d->GetBlock(b))
        ++(block->IsDigital() ? digitals : analogs);
    image_.PutU64(at, static_cast<uint64_t>(d->GetStamps().Second()));
    image_.PutText(at + 8, KelvarDeviceText(*d).c_str(), 48);
    image_.PutU32(at + 56, static_cast<uint32_t>(d->GetAddress()));
    image_.PutU32(at + 60, static_cast<uint32_t>(digitals));
    image_.PutU32(at + 64, static_cast<uint32_t>(analogs));
    // This is the number of the device's first block row. If the first device has 3 digitals and 5
    // analogs, the second one starts at row 8.
    image_.PutU32(at + 68, static_cast<uint32_t>(blockRows));
    image_.PutU32(at + 72, static_cast<uint32_t>(d->GetScanMode()));
    at += KelvarLayout::kNetworkDeviceRowSize;
    blockRows += digitals + analogs;
  }
  PutHeaderTriple(image_, 318, deviceRows, static_cast<uint32_t>(at - deviceRows),
                  static_cast<uint32_t>(listed.size()));

  // Rows before version 27 end in front of the word count at offset 91, so that field is written
  // for the longer row only.
  const int32_t rowSize = programVersion_ >= 27 ? KelvarLayout::kNetworkBlockRowSize
                                                : KelvarLayout::kNetworkBlockRowSizeBefore27;
  const int64_t blockStart = at;
  // The override number runs on across the devices and isn't reset per device. Blocks without a
  // manual override take no number and store 0xFFFF.
  int32_t overrideBit = 0, written = 0;
  for (DeviceDef *d : listed) {
    int32_t digitals = 0, analogs = 0;
    const int32_t blocks = d->BlockCount(63);
    for (int32_t b = 0; b < blocks; ++b) {
      RefHolder<FncBlkDef> block = d->GetBlock(b);
      if (!block)
        continue;
      const bool digital = block->IsDigital();
      image_.PutU8(at, digital ? 1 : 0);
      image_.PutText(at + 1, block->GetName(), 16);
      // Digitals and analogs are numbered separately within a device: the order digital, analog,
      // digital gives 0, 0, 1.
      image_.PutU32(at + 17, static_cast<uint32_t>(digital ? digitals++ : analogs++));
      image_.PutText(at + 21, digital ? "On/Off" : block->Format.GetUnits(), 50);
      image_.PutU16(at + 71, block->ManualOverride ? static_cast<uint32_t>(overrideBit++) & 0xFFFFu : 0xFFFFu);
      image_.PutU32(at + 73, digital ? 0 : static_cast<uint32_t>(block->Format.GetDecimals()));
      // A digital block has no format of its own in this table and is given the range 0 to 1 with
      // no decimals.
      image_.PutF32(at + 77, digital ? 0.0f : block->Format.GetMin());
      image_.PutF32(at + 81, digital ? 1.0f : block->Format.GetMax());
      const bool hasRegister = block->Register >= 1;
      // 0xFFFF marks a block without a register; its word count below is then 0.
      image_.PutU16(at + 85, hasRegister ? KelvarRegisterLess1(block->Register) : 0xFFFFu);
      image_.PutU32(at + 87, FormatFlags(*block));
      if (rowSize == KelvarLayout::kNetworkBlockRowSize) {
        uint32_t words = 1;
        if (!hasRegister)
          words = 0;
        else if (block->GetType() == kBlkSCH)
          words = 15;
        else if (auto *snp = dynamic_cast<SNPFncBlkDef *>(block.get())) {
          const int32_t listedBlocks = snp->Points ? snp->Points->Count() : 0;
          // A snapshot block takes its listed points plus 6 words for each step of depth, and one
          // word more: 4 points at depth 10 give 101. The product is formed in 64 bits and only
          // its low 16 bits are stored.
          words = static_cast<uint32_t>((static_cast<int64_t>(listedBlocks) + 6) * snp->Depth + 1);
        }
        image_.PutU16(at + 91, words & 0xFFFFu);
      }
      at += rowSize;
      ++written;
    }
  }
  PutHeaderTriple(image_, 330, blockStart, static_cast<uint32_t>(at - blockStart), static_cast<uint32_t>(written));
  return at;
}

// Lists the internal device's blocks that devices on the other comms read, as pairs of identity
// key and block index. Only the internal device's own image has rows; others get a header entry
// with a count of 0.
int64_t KELVARProgImpl::WriteInternalValues(int64_t at) {
  // Several devices may read one block. The set keeps one row for it and orders the rows by key.
  std::set<std::pair<uint16_t, uint16_t>> pairs;
  // The values the internal device serves to the devices of the other comms.
  DeviceDef *internal = controller_ && controller_->CommCount() > 0 && controller_->GetComm(0)
                            ? controller_->GetComm(0)->GetDevice(0)
                            : nullptr;
  if (internal && internal_)
    KelvarForEachRemoteRead(*controller_, [&](RVFncBlkDef &rv) {
      PointRef ref;
      rv.GetSourceRef(ref);
      if (ref.Kind() != PointRef::kInternal)
        return;
      // The name is looked up on the internal device itself, and a source naming no existing block
      // is passed over.
      const int32_t index = internal->FindBlockIndex(rv.Source.Name.Text());
      RefHolder<FncBlkDef> named = index >= 0 ? internal->GetBlock(index) : RefHolder<FncBlkDef>();
      if (named)
        pairs.emplace(KelvarIdentityKey(named->BlockId), static_cast<uint16_t>(index));
    });
  // The header can be written ahead of the rows because the set is complete by now and a row is 4
  // bytes.
  PutHeaderTriple(image_, 262, at, static_cast<uint32_t>(pairs.size()) * 4, static_cast<uint32_t>(pairs.size()));
  for (const auto &[key, index] : pairs) {
    image_.PutU16(at, key);
    image_.PutU16(at + 2, index);
    at += 4;
  }
  return at;
}

// Gives the MQTT table the controller's broker settings and published points. WriteSections asks
// HasController only after this has run. Without a controller nothing is set.
void KELVARProgImpl::CompleteMqtt() {
  if (!controller_)
    return;
  const MqttSettings settings = controller_->GetMqttSettings();
  // The settings are fixed-size arrays that may be filled to the last character, so the length is
  // bounded by strnlen. The controller's own topic is preferred, and baseTopic_ is used when it is
  // blank.
  const std::string ownTopic(settings.BaseTopic, strnlen(settings.BaseTopic, sizeof settings.BaseTopic));
  const std::string baseTopic = IsBlankText(ownTopic.c_str()) ? baseTopic_ : ownTopic;
  std::vector<QNPointDef> paths;
  for (const Cord &cord : controller_->GetPublishedPoints()) {
    char address[16];
    std::snprintf(address, sizeof address, "%d", static_cast<int>(cord.GetDevAddr()));
    QNPointDef path;
    path.Set(cord.GetControllerName(), cord.GetCommName(), address, cord.GetBlockName());
    paths.push_back(path);
  }
  // By the character sum of the names; equal sums keep one fixed order.
  std::sort(paths.begin(), paths.end(), [](const QNPointDef &a, const QNPointDef &b) {
    const int64_t wa = a.Weight(), wb = b.Weight();
    return wa != wb ? wa < wb : QNPointDef::Less(a, b);
  });
  std::vector<KelvarPublishedPoint> points;
  for (const QNPointDef &path : paths) {
    CommDef *comm = controller_->GetComm(controller_->FindCommIndex(path.Comm()));
    DeviceDef *device = comm ? KelvarDeviceAt(comm, std::atoi(path.Device())) : nullptr;
    // A point whose device or block no longer exists is dropped, so the list may be shorter than
    // the configured one.
    if (!device)
      continue;
    const std::string point(path.Point(), strnlen(path.Point(), 16));
    const int32_t index = device->FindBlockIndex(point.c_str());
    RefHolder<FncBlkDef> block = index >= 0 ? device->GetBlock(index) : RefHolder<FncBlkDef>();
    if (!block)
      continue;
    // The third value is half a percent of the block's range: a range of 0 to 200 gives 1.0.
    points.push_back({path, static_cast<uint32_t>(index), (block->Format.GetMax() - block->Format.GetMin()) * 0.005f,
                      KelvarDeviceText(*device)});
  }
  auto field = [](const char *text, size_t size) { return std::string(text, strnlen(text, size)); };
  mqtt_.SetController(field(settings.Broker, sizeof settings.Broker), field(settings.UserName, sizeof settings.UserName),
                      field(settings.Password, sizeof settings.Password), static_cast<uint32_t>(settings.Port),
                      baseTopic, std::move(points));
}

// Writes the fixed part of the option record. The byte at offset 2 is left for WriteOptionSection,
// which knows the row count only after its loop.
void KELVARProgImpl::PutDisplayOptions(int64_t at, const DisplayOptions &options) {
  image_.PutU16(at, DisplayHeaderSetting(options.BlankDisplay, options.BlankDelay));
  image_.PutU16(at + 4, DisplayHeaderSetting(options.BacklightOff, options.BacklightDelay));
  image_.PutU16(at + 6, DisplayHeaderSetting(options.RotateDisplay, options.RotatePeriod));
  image_.PutU16(at + 8, DisplayHeaderSetting(options.ReturnToDefault, options.ReturnDelay));
  image_.PutU8(at + 10, options.DisplayControlBlock);
  image_.PutU16(at + 12, displayBlock_);
  image_.PutU16(at + 14, brightnessBlock_);
}

// Writes the option record followed by one row per display entry whose block exists. Header words
// 18, 22 and 26 receive the record's position, the position of the rows and the row size.
int64_t KELVARProgImpl::WriteOptionSection(int64_t at) {
  DisplayParmList empty;
  // Without a device the default list is used. The loop below works with device_ unchecked and so
  // relies on that list having no entries.
  DisplayParmList &list = device_ ? device_->GetDisplayParmList() : empty;
  const int64_t record = at;
  image_.PutU32(18, static_cast<uint32_t>(record));
  PutDisplayOptions(record, list);
  at += KelvarLayout::kOptionRecordSize;
  image_.PutU32(22, static_cast<uint32_t>(at));
  image_.PutU32(26, KelvarLayout::kOptionRowSize);
  uint32_t rows = 0;
  for (int32_t i = 0; i < list.Count(); ++i) {
    RefHolder<DisplayParm> entry = list.EntryAt(i);
    const uint16_t index = entry ? BlockIndexOf(entry->BlockName.Text()) : KelvarLayout::kNoBlock;
    RefHolder<FncBlkDef> block = index != KelvarLayout::kNoBlock ? device_->GetBlock(index) : RefHolder<FncBlkDef>();
    if (!block)
      continue;
    // Reached by the 256th valid entry; the image is marked and the 255 rows already written stay.
    if (rows == 255) {
      image_.MarkOverflow(); // the row count is one byte
      break;
    }
    const char *units = block->Format.GetUnits();
    uint32_t flags = (entry->FlagA ? 0x01u : 0u) | (entry->FlagB ? 0x02u : 0u) | (entry->FlagC ? 0x10u : 0u);
    // This flag becomes one of two bits, depending on whether the block's units contain
    // Fahrenheit.
    if (entry->FlagD)
      flags |= UnitsHaveFahrenheit(units) ? 0x08u : 0x04u;
    const float minimum = block->Format.GetMin(), maximum = block->Format.GetMax();
    image_.PutU16(at, index);
    image_.PutText(at + 2, entry->Label, 10);
    image_.PutU8(at + 12, flags);
    image_.PutText(at + 13, units, 6);
    // Limits at or below -1e36 are replaced by -9999 and 99999. The maximum is compared with the
    // same negative bound, so a very large positive maximum is kept.
    image_.PutF32(at + 19, minimum <= -1e36f ? -9999.0f : minimum);
    image_.PutF32(at + 23, maximum <= -1e36f ? 99999.0f : maximum);
    at += KelvarLayout::kOptionRowSize;
    ++rows;
  }
  image_.PutU8(record + 2, rows);
  return at;
}

// Writes the tables one behind another; each step starts where the one before ended and records
// its place in the header. The sources and destinations must have been encoded first, since the
// tables are filled by that.
int64_t KELVARProgImpl::WriteSections(int64_t at) {
  const bool mqtt = programVersion_ >= KelvarLayout::kMqttVersion;
  at = modbusTcp_.Write(image_, at, 70);
  if (internal_ && controller_ && !referenceOnly_) {
    // Every Modbus register that a device of the controller's comms reads
    // over RS-485 starts a row of the serial table.
    KelvarForEachRemoteRead(*controller_, [&](RVFncBlkDef &rv) {
      // The fields have to match those ResolveRegister passes to Add, in content and order, and
      // this must be done before the serial table is written.
      const RemoteSource &source = rv.Source;
      if (source.Transport == RemoteSource::kModbusRS485)
        modbusSerial_.AddRowStart({static_cast<uint32_t>(source.ReadFunctionCode(rv.TypeFlags())), kSerialConnection,
                                   static_cast<uint32_t>(source.TcpPort), static_cast<uint32_t>(source.DevAddr),
                                   KelvarRegisterLess1(source.Register), source.DropScanOnError});
    });
  }
  at = modbusSerial_.Write(image_, at, 94);
  at = hostPoints_.Write(image_, at, 118);
  at = aliasPoints_.Write(image_, at, 142);
  at = locations_[0].Write(image_, at, 166);
  at = locations_[1].Write(image_, at, 178);
  if (mqtt) {
    // The order of these calls counts: the sources are ordered with the image at hand and the
    // controller's data is set before the subscriptions are written.
    mqtt_.Order(image_);
    CompleteMqtt();
    at = mqtt_.WriteSubscriptions(image_, at);
  } else {
    // Versions without MQTT still get the three header entries, empty and pointing at the current
    // position.
    for (const int32_t word : {190, 202, 214})
      PutHeaderTriple(image_, word, at, 0, 0);
  }
  at = peerReads_.Write(image_, at);
  at = peerModbus_.Write(image_, at);
  at = WriteNetworkTables(at);
  at = WriteInternalValues(at);
  if (mqtt && mqtt_.HasController())
    at = mqtt_.WritePublishing(image_, at);
  if (ModelType() == 31 && device_) {
    // Header word 18 is shared: for this model it points to the display section, for others to the
    // option record.
    image_.PutU32(18, static_cast<uint32_t>(at));
    at = WriteDisplaySection(at, device_->GetMarloEDisplayDef());
  } else {
    at = WriteOptionSection(at);
  }
  return at;
}

// Counts the network connections the program needs. It relies on the destinations and sources
// being encoded and on WriteSections having run, as the broker count is added only once the
// controller's data is set.
int32_t KELVARProgImpl::NetworkConnections() const {
  // Starting from a copy of the write connections lets reads to the same host and port fall
  // together with them: two reads and one write to one server count as 1.
  std::set<std::string> tcp = writeConnections_;
  for (const auto &[host, port] : modbusTcp_.Connections()) {
    char key[160];
    std::snprintf(key, sizeof key, "%s%d", host.c_str(), static_cast<int>(port));
    tcp.insert(key);
  }
  const bool mqtt = programVersion_ >= KelvarLayout::kMqttVersion;
  // Host points add 1 in total, however many there are. Weather, some host points and two
  // different Modbus TCP servers give 4 without MQTT.
  return (hasWeather_ ? 1 : 0) + (hasMessage_ ? 1 : 0) + (hostPoints_.Empty() ? 0 : 1) +
         (mqtt && mqtt_.HasController() ? mqtt_.BrokerCount() : 0) + static_cast<int32_t>(tcp.size());
}
