// Test helpers that write the record layouts of old project files (record
// version 706 and older) with the record writer: headers, port settings,
// devices, blocks, comms, controllers and whole projects.
#pragma once

#include "base/RefHolder.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "blocks/ValueFormat.h"
#include "project/DisplayParmList.h"
#include "project/ProjectFile.h"

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace legacyfixtures {

using Bytes = std::vector<uint8_t>;
using Writer = std::function<void(pStreamW &)>;

/// text in a zero-filled field of size bytes (cut when longer).
inline void RawText(pStreamW &w, const std::string &text, int size) {
  std::vector<char> field(static_cast<size_t>(size), 0);
  std::memcpy(field.data(), text.data(), std::min(text.size(), field.size()));
  w.Write(field.data(), size);
}

inline void Zeros(pStreamW &w, int size) { RawText(w, "", size); }

/// The old header of a controller (64), project or comm (256) or device
/// (265); from version 203 it starts with an 8-byte stamp.
inline void OldHeader(pStreamW &parent, uint32_t version, const std::string &name, int nameSize) {
  pStreamWChild header(parent, 0, version);
  if (version >= 203)
    header.PutInt64(0x0123456789ABCDEF);
  header.PutByte(1);
  RawText(header, name, nameSize);
}

struct OldPort {
  uint32_t version = 105;
  int32_t kind = 0;
  int32_t number = 0;
  std::string gatewayHost;
  int32_t gatewayPort = 502;
  std::string portName;
  std::string webHost;
  int32_t webPort = 8651;
  std::string webPassword;
  std::string webUser;
  int32_t driverId = 0;
  uint8_t tcp = 0;
};

inline void OldPortSettings(pStreamW &parent, const OldPort &p) {
  pStreamWChild r(parent, 0, p.version);
  r.PutInt32(p.kind);
  r.PutInt32(p.number);
  r.PutInt32(-7); // reserved
  RawText(r, p.gatewayHost, 256);
  if (p.version >= 101)
    r.PutInt32(p.gatewayPort);
  if (p.version >= 102)
    RawText(r, p.portName, 32);
  if (p.version >= 103) {
    RawText(r, p.webHost, 256);
    r.PutInt32(p.webPort);
    RawText(r, p.webPassword, 256);
    RawText(r, p.webUser, 256);
  }
  if (p.version >= 104)
    r.PutInt32(p.driverId);
  if (p.version >= 105)
    r.PutByte(p.tcp);
}

/// The common part of an old block record.
struct OldCommon {
  std::string name;
  int32_t reg = 0;
  int32_t column = 0;
  int32_t row = 0;
  uint8_t flag5 = 0;
  uint32_t version = 106;
  ValueFormat format;
};

inline void NameRecord(pStreamW &w, const std::string &name) {
  pStreamWChild r(w, 1001, 100);
  RawText(r, name, 16);
}

/// An old input record: source, double value (before version 116), Dyn and
/// Edge.
inline void OldInput(pStreamW &w, const std::string &source, double value, uint8_t dyn) {
  pStreamWChild r(w, 1003, 110);
  NameRecord(r, source);
  r.PutDouble(value);
  r.PutByte(dyn);
  r.PutByte(0);
}

/// An old block record of the type: the common part, the channel record
/// when given, then the class record when given.
inline void OldBlock(pStreamW &device, int32_t code, const OldCommon &c, std::optional<int32_t> channel,
                     uint32_t classVersion, const Writer &classPart) {
  pStreamWChild block(device, static_cast<uint32_t>(code), 100);
  {
    pStreamWChild common(block, 0, c.version);
    NameRecord(common, c.name);
    common.PutInt32(c.reg);
    c.format.Write(common);
    common.PutInt32(c.column);
    common.PutInt32(c.row);
    if (c.version >= 101)
      common.PutByte(1); // dropped
    if (c.version >= 105)
      common.PutByte(c.flag5);
    if (c.version >= 106)
      common.PutByte(1); // dropped
  }
  if (channel) {
    pStreamWChild record(block, 0, 100);
    record.PutInt32(*channel);
  }
  if (classPart) {
    pStreamWChild record(block, 0, classVersion);
    classPart(record);
  }
}

struct OldDev {
  uint32_t version = 106;
  int32_t model = 14;
  int32_t address = 1;
  std::string headerName = "header name";
  std::string name;
  std::vector<Writer> blocks;
  int32_t links = 0;
  std::string notes;
  DisplayParmList display;
  std::optional<int32_t> blockCount; ///< stored instead of blocks.size()
};

/// An old device in a record of version enclosing: its header from 202 on,
/// then the device record, whose type is the model.
inline void OldDevice(pStreamW &parent, uint32_t enclosing, const OldDev &d) {
  if (enclosing >= 202)
    OldHeader(parent, enclosing, d.headerName, 265);
  pStreamWChild r(parent, static_cast<uint32_t>(d.model), d.version);
  if (d.version < 105)
    Zeros(r, 8);
  r.PutInt32(d.address);
  RawText(r, d.name, d.version < 105 ? 40 : 265);
  r.PutInt32(d.blockCount ? *d.blockCount : static_cast<int32_t>(d.blocks.size()));
  for (const Writer &block : d.blocks)
    block(r);
  r.PutInt32(d.links);
  for (int32_t i = 0; i < d.links; ++i) {
    pStreamWChild link(r, 9, 100);
    link.PutInt32(i);
    RawText(link, "link", 16);
  }
  r.PutInt32(-1); // reserved
  d.display.Write(r);
  if (d.version >= 102) {
    pStreamWChild reserved(r, 5, 100);
    reserved.PutInt32(77);
  }
  if (d.version >= 103) {
    RawText(r, "reserved one", 40);
    RawText(r, "reserved two", 40);
  }
  if (d.version >= 104)
    RawText(r, d.notes, 8192);
  if (d.version >= 106)
    RawText(r, "sixteen reserved", 16);
}

struct OldCommEntry {
  std::string name;
  uint32_t version = 300; ///< of the comm's record, which encloses its devices
  std::vector<OldDev> devices;
  OldPort port;
};

inline void OldComm(pStreamW &parent, uint32_t enclosing, const OldCommEntry &c) {
  if (enclosing >= 202)
    OldHeader(parent, enclosing, c.name, 256);
  pStreamWChild r(parent, 0, c.version);
  r.PutInt32(5); // dropped
  r.PutInt32(static_cast<int32_t>(c.devices.size()));
  for (const OldDev &device : c.devices)
    OldDevice(r, c.version, device);
  OldPortSettings(r, c.port);
}

struct OldControllerEntry {
  std::string name;
  uint32_t version = 300;
  std::string password = "ctl-secret";
  OldDev own;
  std::vector<OldCommEntry> comms;
};

inline void OldController(pStreamW &parent, uint32_t enclosing, const OldControllerEntry &c) {
  if (enclosing >= 202)
    OldHeader(parent, enclosing, c.name, 64);
  pStreamWChild r(parent, 0, c.version);
  r.PutInt64(42);
  RawText(r, "old host", 64);
  r.PutInt32(8150);
  RawText(r, "controller notes", 8192);
  RawText(r, c.password, 64);
  RawText(r, "more", 64);
  r.PutInt32(static_cast<int32_t>(c.comms.size()) + 1);
  OldDevice(r, c.version, c.own);
  for (const OldCommEntry &comm : c.comms) {
    r.PutInt32(0);
    OldComm(r, c.version, comm);
  }
  r.PutByte(1);
  r.PutInt32(2);
  r.PutInt32(3);
  RawText(r, c.password, 64);
  r.PutInt32(4);
}

/// A project of version 201 or older: one comm's port settings and devices.
inline Bytes OneCommProject(uint32_t version, const OldPort &port, const std::vector<OldDev> &devices,
                            uint32_t type = kProjectRecordType) {
  RefHolder<bStreamPlus> s(CreatebStreamPlus(4096));
  {
    pStreamWriter top(s.get(), type, version);
    OldPortSettings(top, port);
    {
      pStreamWChild oldPort(top, 0, 100);
      oldPort.PutInt32(9);
    }
    top.PutInt32(11); // dropped
    top.PutInt32(static_cast<int32_t>(devices.size()));
    for (const OldDev &device : devices)
      OldDevice(top, version, device);
    top.PutInt32(12);
    if (version >= 101)
      top.PutInt32(13);
  }
  return {s->Data(), s->Data() + s->StreamSize()};
}

/// One entry of a list project: a controller (kind 1) or a comm.
struct ListEntry {
  std::optional<OldControllerEntry> controller;
  std::optional<OldCommEntry> comm;
};

/// A project of version 202 to 706: its header, then the list of controllers
/// and comms (record version listVersion), then what follows the list.
inline Bytes ListProject(uint32_t version, const std::vector<ListEntry> &entries, uint32_t listVersion = 300,
                         std::optional<int32_t> entryCount = std::nullopt) {
  RefHolder<bStreamPlus> s(CreatebStreamPlus(4096));
  {
    pStreamWriter top(s.get(), kProjectRecordType, version);
    OldHeader(top, version, "old project", 256);
    {
      pStreamWChild list(top, 0, listVersion);
      list.PutInt32(entryCount ? *entryCount : static_cast<int32_t>(entries.size()));
      for (const ListEntry &entry : entries) {
        if (entry.controller) {
          list.PutInt32(1);
          OldController(list, listVersion, *entry.controller);
        } else {
          list.PutInt32(0);
          OldComm(list, listVersion, *entry.comm);
        }
      }
    }
    top.PutInt32(1);
    top.PutInt32(2);
    if (version >= 204) {
      top.PutInt32(2);
      for (int i = 0; i < 2; ++i) {
        pStreamWChild name(top, 0, 100);
        RawText(name, "name", 256);
      }
    }
    if (version >= 205 && version <= 405)
      Zeros(top, 16);
  }
  return {s->Data(), s->Data() + s->StreamSize()};
}

/// A device record of the version holding one block, inside a top-level
/// record, positioned for ReadOldBlock.
inline Bytes DeviceWithBlock(uint32_t deviceVersion, const Writer &block) {
  RefHolder<bStreamPlus> s(CreatebStreamPlus(4096));
  {
    pStreamWriter top(s.get(), 10, deviceVersion);
    block(top);
  }
  return {s->Data(), s->Data() + s->StreamSize()};
}

} // namespace legacyfixtures
