/*
 * Stores, loads and retargets the far end of a remote value block. Write puts all fields into one
 * nested record; Read gives defaults to the fields an older record lacks, then takes the rest in
 * the order Write used, so the two must change together. UpdateRefs follows changes described by a
 * pair of cords and RenameOwnBlock follows renames by plain name. The transport decides which of
 * the two may change Name.
 */
#include "blocks/RemoteSource.h"

#include "base/pStreamRecord.h"
#include "blocks/FixedText.h"
#include "blocks/FncBlkDef.h"
#include "defs/Cord.h"

#include <cstring>

namespace {

constexpr int32_t kReadDiscreteInputs = 2;
constexpr int32_t kReadHoldingRegisters = 3;

// A counted string into a fixed-width field; nothing changes when it is missing.
void GetText(pStreamReader &record, char *field, int size) {
  // std::string keeps a terminator after its size bytes, so c_str() ends properly even when the
  // read fills the whole buffer.
  std::string text(static_cast<size_t>(size), '\0');
  if (record.GetString(text.data(), size))
    SetFixedText(field, size, text.c_str());
}

} // namespace

int32_t RemoteSource::ReadFunctionCode(int32_t typeFlags) const {
  if (FuncCode != 0)
    return FuncCode;
  return (typeFlags & kBlkDigital) ? kReadDiscreteInputs : kReadHoldingRegisters;
}

void RemoteSource::UpdateRefs(const Cord &from, const Cord &to) {
  if (std::strcmp(from.GetCommName(), Comm) != 0)
    return;
  // On transport 2 a filled ExtraText must also match the controller name; when it is empty, the
  // comm name alone decides.
  if (Transport == kQuillonTCP && ExtraText[0] && std::strcmp(from.GetControllerName(), ExtraText) != 0)
    return;
  // The deeper the level, the more must match and the more is copied. When a device moves from
  // address 3 to 7, a source with DevAddr 3 takes the new comm name and 7, while one with DevAddr
  // 4 stays as it is.
  switch (from.GetLevel()) {
  case kDefComm:
    SetFixedText(Comm, to.GetCommName());
    break;
  case kDefDevice:
    if (from.GetDevAddr() == DevAddr) {
      SetFixedText(Comm, to.GetCommName());
      DevAddr = to.GetDevAddr();
    }
    break;
  case kDefBlock:
    if (Transport != kLocalBlock && from.GetDevAddr() == DevAddr &&
        std::strcmp(from.GetBlockName(), Name.Text()) == 0) {
      SetFixedText(Comm, to.GetCommName());
      DevAddr = to.GetDevAddr();
      Name = to.GetBlockName();
    }
    break;
  default:
    break;
  }
}

void RemoteSource::RenameOwnBlock(const char *oldName, const char *newName) {
  if (Transport == kLocalBlock)
    ReplaceName(Name, oldName, newName);
}

void RemoteSource::Write(pStreamW &parent) const {
  pStreamWChild record(parent, kRecordType, kRecordVersion);
  WriteFixedText(record, Comm, kCommSize);
  record.PutInt32(DevAddr);
  record.PutInt32(Transport);
  record.PutInt32(Register);
  Name.Write(record);
  record.PutInt32(FuncCode);
  record.PutByte(DropScanOnError);
  record.PutString(IP);
  record.PutInt32(TcpPort);
  record.PutString(ExtraText);
  record.PutString(Broker);
  record.PutString(Password);
  record.PutString(Username);
  record.PutString(Topic);
  record.PutString(JsonItem);
  record.PutInt32(MqttPort);
  record.PutInt32(JsonItemOn);
  record.PutByte(CloudConnect);
}

void RemoteSource::Read(pStreamReader &parent) {
  pStreamReader record(&parent);
  if (record.IsEmpty())
    return;
  record.ExpectType(kRecordType);
  const int32_t version = static_cast<int32_t>(record.Version());
  // Fields a record of this version does not hold take their defaults.
  if (version <= 106)
    FuncCode = 0;
  if (version < 123)
    DropScanOnError = 0;
  // A version 124 record skips this branch but enters the next two: its IP, TcpPort and ExtraText
  // are read below, while the MQTT fields and CloudConnect get defaults.
  if (version < 124) {
    SetFixedText(IP, "");
    TcpPort = kDefaultTcpPort;
    SetFixedText(ExtraText, "");
  }
  if (version < 125) {
    for (char *text : {Broker, Password, Username, Topic, JsonItem})
      SetFixedText(text, kMqttTextSize, "");
    MqttPort = kDefaultMqttPort;
    // Differs from the member's initial 0: records older than 125 load with the option on.
    JsonItemOn = 1;
  }
  if (version < 126)
    CloudConnect = 0;

  ReadFixedText(record, Comm, kCommSize);
  record.GetInt32(&DevAddr);
  record.GetInt32(&Transport);
  record.GetInt32(&Register);
  Name.Read(record);
  if (version > 106)
    record.GetInt32(&FuncCode);
  if (version >= 123)
    record.GetByte(&DropScanOnError);
  if (version >= 124) {
    GetText(record, IP, kIPSize);
    record.GetInt32(&TcpPort);
    GetText(record, ExtraText, kExtraTextSize);
  }
  if (version >= 125) {
    GetText(record, Broker, kMqttTextSize);
    GetText(record, Password, kMqttTextSize);
    GetText(record, Username, kMqttTextSize);
    GetText(record, Topic, kMqttTextSize);
    GetText(record, JsonItem, kMqttTextSize);
    record.GetInt32(&MqttPort);
    record.GetInt32(&JsonItemOn);
  }
  if (version >= 126)
    record.GetByte(&CloudConnect);
}
