// CommPortDefImpl: the port settings of a comm with the five settings
// objects it embeds, records 5000 and 5002 to 5006, and the default serial
// time-out of the local comm.
#include "project/COMMPortDef.h"

#include "base/RegKey.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

constexpr uint32_t kSerialRecord = 5002;
constexpr uint32_t kSerialVersion = 104;
constexpr uint32_t kMBGatewayRecord = 5003;
constexpr uint32_t kMeshelnetRecord = 5004;
constexpr uint32_t kWendalRecord = 5005;
constexpr uint32_t kServerGatewayRecord = 5006;
constexpr uint32_t kSettingsVersion = 101;

constexpr int32_t kDefaultBaudRate = 19200;
constexpr int32_t kDefaultTimeOut = 500;
constexpr int32_t kParityNone = 'N';
constexpr int32_t kDefaultModbusPort = 502;

/// A text stored as the raw bytes of a fixed-width field. The bytes read are
/// kept as they are (so a record writes back unchanged); one byte beyond the
/// field keeps the text terminated even when a stored field is full.
template <int N> class RawText {
public:
  RawText() = default;
  explicit RawText(const char *text) { Assign(text); }

  const char *Text() const { return bytes_; }
  /// True when text, cut to the field's width less one, differs from the held text.
  bool Differs(const char *text) const {
    // The comparison uses the cut form of the new text because that is what Assign would store.
    // With N of 32, a 40-character text counts as its first 31 characters, so setting it again is
    // no change. A null text has length 0 and equals an empty field.
    const size_t n = Cut(text);
    return std::strlen(bytes_) != n || std::memcmp(bytes_, text ? text : "", n) != 0;
  }
  /// Holds text cut to the field's width less one, the rest of the field zero.
  void Assign(const char *text) {
    // The whole field is cleared first because Write emits all N bytes: the tail of a longer
    // earlier text would otherwise reach the record behind a shorter new one.
    std::memset(bytes_, 0, sizeof bytes_);
    if (text)
      std::memcpy(bytes_, text, Cut(text));
  }
  /// The field's N bytes; a record too short for them leaves the text alone
  /// and answers false.
  bool Read(pStreamReader &record) { return record.Read(bytes_, N) == N; }
  void Write(pStreamW &record) const { record.Write(bytes_, N); }

private:
  static size_t Cut(const char *text) { return text ? strnlen(text, N - 1) : 0; }

  char bytes_[N + 1] = {};
};

/// Reads the fields of a fixed layout in order and stops at the first one
/// the record is too short for, so a cut record never shifts a later field
/// onto the wrong bytes: what was not read keeps its value.
class FieldReader {
public:
  explicit FieldReader(pStreamReader &record) : record_(record) {}
  FieldReader &operator()(int32_t &v) {
    // Once ok_ is false, the short circuit of && skips the call itself. Otherwise two bytes left
    // where an int32_t is due would fail that field but could still satisfy a uint8_t field
    // further on.
    ok_ = ok_ && record_.GetInt32(&v) != 0;
    return *this;
  }
  FieldReader &operator()(uint8_t &v) {
    ok_ = ok_ && record_.GetByte(&v) != 0;
    return *this;
  }
  template <int N> FieldReader &operator()(RawText<N> &text) {
    ok_ = ok_ && text.Read(record_);
    return *this;
  }

private:
  pStreamReader &record_;
  bool ok_ = true;
};

/// What the five settings objects share: the owner to report changes to.
class SettingsPart {
public:
  // A null parent turns reporting off. The pointer is kept without ownership, so the parent must
  // still exist whenever a setter changes something.
  explicit SettingsPart(COMMPortDefParent *parent) : parent_(parent) {}

protected:
  /// Reports, then stores, when value differs from field.
  template <typename T> void Change(T &field, T value) {
    if (field == value)
      return;
    // The parent is told before the field changes, so a getter called from inside
    // PortSettingsChanged still answers the old value.
    Report();
    field = value;
  }
  template <int N> void Change(RawText<N> &field, const char *text) {
    if (!field.Differs(text))
      return;
    Report();
    field.Assign(text);
  }
  void Report() {
    if (parent_)
      parent_->PortSettingsChanged();
  }

private:
  COMMPortDefParent *parent_;
};

class SerialPortImpl final : public SerialPortDef, SettingsPart {
public:
  // The time-out is copied from the cached local setting at construction; a later
  // ForgetLocalCommTimeOut does not alter this object.
  explicit SerialPortImpl(COMMPortDefParent *parent) : SettingsPart(parent), timeOut_(LocalCommTimeOut()) {}

  int32_t GetTimeOut() override { return timeOut_; }
  const char *GetPortName() override { return portName_.Text(); }
  int32_t GetBaudRate() override { return baudRate_; }
  void SetTimeOut(int32_t timeOut) override { Change(timeOut_, timeOut); }
  void SetPortName(const char *name) override { Change(portName_, name); }
  void SetBaudRate(int32_t baudRate) override { Change(baudRate_, baudRate); }
  void SetParity(int32_t parity) override { Change(parity_, parity); }
  // Only the low byte is answered, while parity_ keeps all 32 bits and Write stores them
  // unchanged. A stored 0x14E is answered as 0x4E, the letter N.
  int32_t GetParity() override { return parity_ & 0xFF; }

  void Read(pStreamReader &record) {
    const uint32_t version = record.Version();
    FieldReader fields(record);
    fields(portName_)(baudRate_)(timeOut_);
    if (version >= 104)
      fields(parity_);
    // The replacements follow the reading so that they win over what the record held. A version
    // 102 record with baud rate 9600 and time-out 1500 keeps 9600 but takes time-out 500 and
    // parity N; version 101 also falls back to 19200. The time-out here is the constant, not the
    // local setting.
    if (version <= 101)
      baudRate_ = kDefaultBaudRate;
    if (version <= 102)
      timeOut_ = kDefaultTimeOut;
    if (version <= 103)
      parity_ = kParityNone;
  }
  // Order and widths must match Read: a 32-byte name and three 4-byte numbers, 44 bytes. The
  // current version is written whatever version was read, so defaults taken for an old record are
  // stored as ordinary values.
  void Write(pStreamW &parent) const {
    pStreamWChild record(parent, kSerialRecord, kSerialVersion);
    portName_.Write(record);
    record.PutInt32(baudRate_);
    record.PutInt32(timeOut_);
    record.PutInt32(parity_);
  }

private:
  RawText<kPortNameSize> portName_{"COM1"};
  int32_t baudRate_ = kDefaultBaudRate;
  int32_t timeOut_;
  int32_t parity_ = kParityNone;
};

class MBGatewayImpl final : public MBGatewayDef, SettingsPart {
public:
  using SettingsPart::SettingsPart;

  const char *GetHost() override { return host_.Text(); }
  int32_t GetPort() override { return port_; }
  void SetHost(const char *host) override { Change(host_, host); }
  void SetPort(int32_t port) override { Change(port_, port); }

  void Read(pStreamReader &record) {
    FieldReader fields(record);
    fields(host_)(port_);
  }
  void Write(pStreamW &parent) const {
    pStreamWChild record(parent, kMBGatewayRecord, kSettingsVersion);
    host_.Write(record);
    record.PutInt32(port_);
  }

private:
  RawText<kHostSize> host_;
  int32_t port_ = kDefaultModbusPort;
};

class MeshelnetImpl final : public MeshelnetDef, SettingsPart {
public:
  using SettingsPart::SettingsPart;

  const char *GetUserName() override { return userName_.Text(); }
  const char *GetPassword() override { return password_.Text(); }
  int32_t GetDriverId() override { return driverId_; }
  int32_t GetPort() override { return port_; }
  const char *GetHost() override { return host_.Text(); }
  bool GetTcp() override { return tcp_ != 0; }
  void SetUserName(const char *name) override { Change(userName_, name); }
  void SetPassword(const char *password) override { Change(password_, password); }
  void SetDriverId(int32_t id) override { Change(driverId_, id); }
  void SetPort(int32_t port) override { Change(port_, port); }
  void SetHost(const char *host) override { Change(host_, host); }
  void SetTcp(bool tcp) override {
    // tcp_ can hold any non-zero byte read from a record, and GetTcp treats them alike. Comparing
    // as bool keeps a stored 5, say, from being reported and rewritten as 1 when true is set
    // again.
    if (GetTcp() != tcp)
      Change(tcp_, static_cast<uint8_t>(tcp ? 1 : 0));
  }

  void Read(pStreamReader &record) {
    FieldReader fields(record);
    fields(userName_)(password_)(host_)(port_)(driverId_)(tcp_);
  }
  void Write(pStreamW &parent) const {
    pStreamWChild record(parent, kMeshelnetRecord, kSettingsVersion);
    userName_.Write(record);
    password_.Write(record);
    host_.Write(record);
    record.PutInt32(port_);
    record.PutInt32(driverId_);
    record.PutByte(tcp_);
  }

private:
  RawText<kTextSize> userName_;
  RawText<kTextSize> password_;
  RawText<kTextSize> host_;
  int32_t port_ = 0;
  int32_t driverId_ = 0;
  uint8_t tcp_ = 0;
};

class WendalImpl final : public WendalDef, SettingsPart {
public:
  using SettingsPart::SettingsPart;

  const char *GetPortName() override { return portName_.Text(); }
  int32_t GetMacAddress() override { return macAddress_; }
  void SetPortName(const char *name) override { Change(portName_, name); }
  void SetMacAddress(int32_t address) override { Change(macAddress_, address); }

  void Read(pStreamReader &record) {
    FieldReader fields(record);
    fields(portName_)(macAddress_);
  }
  void Write(pStreamW &parent) const {
    pStreamWChild record(parent, kWendalRecord, kSettingsVersion);
    portName_.Write(record);
    record.PutInt32(macAddress_);
  }

private:
  // kPortNameSize is found through the base class, so it is not the serial port's width: the tests
  // expect 256 bytes here and 32 there.
  RawText<kPortNameSize> portName_;
  int32_t macAddress_ = 0;
};

class ServerGatewayImpl final : public ServerGatewayDef, SettingsPart {
public:
  using SettingsPart::SettingsPart;

  const char *GetHost() override { return host_.Text(); }
  int32_t GetPort() override { return port_; }
  const char *GetUserName() override { return userName_.Text(); }
  const char *GetPassword() override { return password_.Text(); }
  int32_t GetNetworkId() override { return networkId_; }
  void SetHost(const char *host) override { Change(host_, host); }
  void SetPort(int32_t port) override { Change(port_, port); }
  void SetUserName(const char *name) override { Change(userName_, name); }
  void SetPassword(const char *password) override { Change(password_, password); }
  void SetNetworkId(int32_t id) override { Change(networkId_, id); }

  void Read(pStreamReader &record) {
    FieldReader fields(record);
    // Here the port sits between the host and the user name, unlike the Meshelnet record, whose
    // numbers follow all three texts. Write has to keep the same order.
    fields(host_)(port_)(userName_)(password_)(networkId_);
  }
  void Write(pStreamW &parent) const {
    pStreamWChild record(parent, kServerGatewayRecord, kSettingsVersion);
    host_.Write(record);
    record.PutInt32(port_);
    userName_.Write(record);
    password_.Write(record);
    record.PutInt32(networkId_);
  }

private:
  RawText<kTextSize> host_;
  int32_t port_ = 0;
  RawText<kTextSize> userName_;
  RawText<kTextSize> password_;
  int32_t networkId_ = 0;
};

// The pointers handed out by GetSerial and its siblings refer to members, so they last only as
// long as this object. All five parts exist and are stored whatever the kind; the kind selects
// none of them here.
class CommPortDefImpl final : public COMMPortDef, SettingsPart {
public:
  CommPortDefImpl(int32_t kind, COMMPortDefParent *parent)
      : SettingsPart(parent), kind_(kind), serial_(parent), mbGateway_(parent), meshelnet_(parent),
        wendal_(parent), serverGateway_(parent) {}

  void Write(pStreamW &parent) override {
    pStreamWChild record(parent, kRecordType, kRecordVersion);
    record.PutInt32(kind_);
    // Read takes the nested records strictly in sequence, so this order must equal the one there.
    // Leaving out a part, even one the kind does not need, would make the later parts meet the
    // wrong types.
    serial_.Write(record);
    mbGateway_.Write(record);
    meshelnet_.Write(record);
    wendal_.Write(record);
    serverGateway_.Write(record);
  }
  int32_t GetKind() override { return kind_; }
  void SetKind(int32_t kind) override { Change(kind_, kind); }
  SerialPortDef *GetSerial() override { return &serial_; }
  MBGatewayDef *GetMBGateway() override { return &mbGateway_; }
  MeshelnetDef *GetMeshelnet() override { return &meshelnet_; }
  WendalDef *GetWendal() override { return &wendal_; }
  ServerGatewayDef *GetServerGateway() override { return &serverGateway_; }

  /// Record 5000 as the parent's next nested record: the kind, then each
  /// settings object from the next nested record when it is of its type (a
  /// record of another type is passed over and the object keeps its defaults).
  void Read(pStreamReader &parent) {
    pStreamReader record(&parent);
    record.ExpectType(kRecordType);
    record.GetInt32(&kind_);
    ReadPart(record, kSerialRecord, serial_);
    ReadPart(record, kMBGatewayRecord, mbGateway_);
    ReadPart(record, kMeshelnetRecord, meshelnet_);
    ReadPart(record, kWendalRecord, wendal_);
    ReadPart(record, kServerGatewayRecord, serverGateway_);
  }

private:
  template <typename Part> static void ReadPart(pStreamReader &record, uint32_t type, Part &part) {
    // Building the nested reader uses up one record of the parent, match or not. Given 5002, 5004
    // and 5005, the gateway step consumes 5004 and the Meshelnet step 5005, so neither is applied
    // and the last two steps find nothing.
    pStreamReader nested(&record);
    if (!nested.IsEmpty() && nested.Type() == type)
      part.Read(nested);
  }

  int32_t kind_;
  SerialPortImpl serial_;
  MBGatewayImpl mbGateway_;
  MeshelnetImpl meshelnet_;
  WendalImpl wendal_;
  ServerGatewayImpl serverGateway_;
};

// Guards the two variables below. The flag is separate because every int32_t, zero and negatives
// included, is a possible setting, so no value is free to mean "not read yet".
std::mutex theTimeOutLock;
bool theTimeOutRead = false;
int32_t theTimeOut = kDefaultTimeOut;

int32_t ReadTimeOutSetting() {
  try {
    RegKey key(RegKey::kLocalMachine, "SOFTWARE\\Talvora\\Quillon\\LocalComm");
    std::string text;
    if (!key.GetString("TimeOut", text))
      return kDefaultTimeOut;
    // strtol sets errno on overflow but does not clear it on success, so an ERANGE left by an
    // earlier call would reject a good value.
    errno = 0;
    char *end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // Text without a leading number, or a number outside int32_t, gives the default. The explicit
    // range check matters where long has 64 bits, since 99999999999 then converts without ERANGE.
    // Trailing text is ignored: "750 ms" gives 750.
    if (end == text.c_str() || errno == ERANGE || value < INT32_MIN || value > INT32_MAX)
      return kDefaultTimeOut;
    return static_cast<int32_t>(value);
  } catch (const RegistryError &) {
    return kDefaultTimeOut;
  }
}

} // namespace

RefHolder<COMMPortDef> CreateCommPortDef(int32_t kind, COMMPortDefParent *parent) {
  return RefHolder<COMMPortDef>(new CommPortDefImpl(kind, parent));
}

RefHolder<COMMPortDef> ReadCommPortDef(pStreamReader &parent, COMMPortDefParent *owner) {
  // The holder takes the object before Read, so it already has an owner if reading throws. Read
  // fills the fields directly, not through Change, and so reports nothing to the owner.
  auto *settings = new CommPortDefImpl(kPortSerial, owner);
  RefHolder<COMMPortDef> holder(settings);
  settings->Read(parent);
  return holder;
}

RefHolder<COMMPortDef> CopyCommPortDef(COMMPortDef *source, COMMPortDefParent *owner) {
  if (!source)
    return {};
  RefHolder<bStreamPlus> stream(CreatebStreamPlus(4096));
  if (!stream)
    return {};
  {
    // Write nests a 5000 record of its own in the one it is given, and ReadCommPortDef looks for
    // it one level down, hence this outer record. The inner block ends the writer's life before
    // AsBlob takes the bytes.
    pStreamWriter top(stream.get(), COMMPortDef::kRecordType, COMMPortDef::kRecordVersion);
    source->Write(top);
  }
  pStreamReader top(stream->AsBlob());
  return ReadCommPortDef(top, owner);
}

// The lock is held during the store read too, so threads that make the first call together wait
// for one read. A changed setting goes unnoticed until ForgetLocalCommTimeOut clears the flag.
int32_t LocalCommTimeOut() {
  std::lock_guard<std::mutex> guard(theTimeOutLock);
  if (!theTimeOutRead) {
    theTimeOutRead = true;
    theTimeOut = ReadTimeOutSetting();
  }
  return theTimeOut;
}

void ForgetLocalCommTimeOut() {
  std::lock_guard<std::mutex> guard(theTimeOutLock);
  theTimeOutRead = false;
}
