// KelvarIntfImpl: the device interface over one KELVARNet transport. Every
// operation is one exchange: build the request frame, send it, wait for the
// reply frame, then decode it. The controllers send no sequence number: a
// reply is matched by its command id, and a Modbus pass-through reply also
// by the device address and function of the frame it carries, so a late
// reply to an earlier request is dropped instead of answering this one.
// The whole operation holds the transaction lock, so callers on several
// threads never share a frame, a result record or the error text
// mid-operation.
#include "esp32/KelvarIntf.h"

#include "base/Blob.h"
#include "base/ErrorHandler.h"
#include "base/LogRecord.h"
#include "base/MsgBase.h"
#include "base/NameList.h"
#include "base/TextHelpers.h"
#include "esp32/KelvarCmds.h"
#include "esp32/KelvarNet.h"
#include "net/CmdFrame.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

namespace {

// Time-outs in ms for one attempt. DoTransactionRetry may add a second attempt of the same length,
// so an ordinary operation can hold its caller for about 6000 ms and the alive check for about 400
// ms, plus the time of the sends.
constexpr int32_t kOrdinaryMs = 3000;
constexpr int32_t kAliveMs = 200;
constexpr int32_t kMinMbTransactionMs = 5000;
/// 2000-01-01 00:00 UTC: what GetRtc answers when the clock cannot be read.
constexpr uint64_t kFileTime2000 = 0x01BF53EB256D4000ull;

// Exchange results.
constexpr int kDone = 0, kTimedOut = 1, kLinkError = 2, kRefused = 3;

/// The bits a reply adds to its command's id.
constexpr uint32_t kReplyBits = kelvar::kReplyAck | kelvar::kReplyError | kelvar::kReplyData;

// Lowest byte first, whatever the byte order of the host: 0x01020304 in 4 bytes becomes 04 03 02
// 01. At most 8 bytes, since a shift by 64 or more is undefined.
void PutLE(uint8_t *out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i)
    out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t GetLE(const uint8_t *in, int bytes) {
  uint64_t value = 0;
  // The byte is widened to 64 bits before the shift. As a plain int it could not be shifted by 32
  // or more, which the upper half of an 8-byte time needs.
  for (int i = 0; i < bytes; ++i)
    value |= uint64_t{in[i]} << (8 * i);
  return value;
}

// Two locks, taken in a fixed order. An operation holds txLock_ from start to end and takes
// stateMutex_ briefly inside it; the receive callbacks take stateMutex_ alone. A callback that
// asked for txLock_ would block until the waiting operation had timed out, and so could not hand
// over the reply it waits for.
class KelvarIntfImpl final : public KelvarIntf, public KELVARNetReceiver, public ErrorHandler, public MsgBase {
public:
  KelvarIntfImpl() : MsgBase("KelvarIntfImpl") {}

  ~KelvarIntfImpl() override {
    // The transport and with it the receive path go first: nothing may call
    // OnFrame once the frames and the lock start going away.
    std::lock_guard<std::recursive_mutex> lock(txLock_);
    transport_.reset();
  }

  int32_t LastTimeoutMs() {
    std::lock_guard<std::recursive_mutex> lock(txLock_);
    return lastTimeoutMs_;
  }

  // ---- Wiring.

  void SetTransport(KELVARNet *transport) override {
    std::lock_guard<std::recursive_mutex> lock(txLock_);
    // The old transport is deleted here, so the caller must not pass the one already held: reset
    // would delete it and keep the pointer. SetReceiver follows once the new transport is in
    // place, and a null argument skips it.
    transport_.reset(transport);
    if (transport_)
      transport_->SetReceiver(this);
  }

  void OnFrame(const CmdFrame &frame, const char *sourceAddress, uint16_t sourcePort) override {
    std::lock_guard<std::mutex> state(stateMutex_);
    // gotReply_ is tested as well, so the first answer of an exchange stays in reply_: a duplicate
    // that arrives before the caller has woken is logged and dropped. With waiting_ false the
    // caller may be decoding reply_ without the lock, and it must not be written.
    if (!waiting_ || gotReply_) {
      LogDropped(frame.Command(), sourceAddress, sourcePort);
      return;
    }
    // A frame that is not the answer leaves the flags alone, so the caller goes on waiting for the
    // rest of its time-out instead of failing on a stray reply.
    if (!AnswersAwaited(frame)) {
      Msg(kLogW, "Dropped reply %s (0x%X) from %s:%u, not the answer to %s",
          KelvarCmdName(frame.Command() & ~kReplyBits), frame.Command(), sourceAddress ? sourceAddress : "",
          sourcePort, KelvarCmdName(awaitedId_));
      return;
    }
    // The transport has checked the frame already; this only copies it.
    reply_.Parse(frame.Data(), frame.Size(), "", nullptr);
    gotReply_ = true;
    stateChanged_.notify_all();
  }

  void OnReceiveError(const char *text) override {
    std::lock_guard<std::mutex> state(stateMutex_);
    Msg(kLogW, "Receive error: %s", text ? text : "");
    // An error names no command, so it ends whichever exchange is waiting; DoTransaction then
    // reports a link error, which may be retried. Between exchanges it is logged and has no
    // further effect, because DoTransaction clears gotError_ when it starts.
    if (!waiting_)
      return;
    gotError_ = true;
    stateChanged_.notify_all();
  }

  // ---- Configuration.

  bool SetWifi(const WifiConfig &config, const char **error) override {
    auto lock = Lock();
    return SetRecord(kelvar::SET_WIFI, WifiConfigWrite(config, nullptr), kOrdinaryMs, error);
  }
  bool SetEthernet(const EthernetConfig &config, const char **error) override {
    auto lock = Lock();
    return SetRecord(kelvar::SET_ETHERNET, EthernetConfigWrite(config, nullptr), kOrdinaryMs, error);
  }
  WifiConfig *GetWifi(const char **error) override {
    auto lock = Lock();
    return GetRecord(kelvar::GET_WIFI, wifi_, WifiConfigRead, kOrdinaryMs, error);
  }
  EthernetConfig *GetEthernet(const char **error) override {
    auto lock = Lock();
    return GetRecord(kelvar::GET_ETHERNET, ethernet_, EthernetConfigRead, kOrdinaryMs, error);
  }
  bool DoFactoryReset(const char **error) override {
    auto lock = Lock();
    return AckCmd(kelvar::DO_FACTORYRESET, kOrdinaryMs, error);
  }
  bool SetRtc(uint64_t fileTime, const char **error) override {
    auto lock = Lock();
    uint8_t bytes[8];
    PutLE(bytes, fileTime, 8);
    return SetCmd(kelvar::SET_RTC, bytes, 8, kOrdinaryMs, error);
  }
  uint64_t GetRtc(const char **error) override {
    auto lock = Lock();
    uint8_t bytes[8];
    // The fallback stands for a failed exchange and for a reply of fewer than 8 bytes alike. The
    // error text tells it from a controller whose clock really shows that time.
    if (!GetCmdCopy(kelvar::GET_RTC, bytes, 8, kOrdinaryMs, error))
      return kFileTime2000;
    return GetLE(bytes, 8);
  }
  HostNameRecord *GetUdpCloudHostName(const char **error) override {
    auto lock = Lock();
    return GetRecord(kelvar::GET_UDP_CLOUDHOSTNAME, cloudHost_, HostNameRecordRead, kOrdinaryMs, error);
  }
  bool SetUdpCloudHostName(const HostNameRecord &record, const char **error) override {
    auto lock = Lock();
    return SetRecord(kelvar::SET_UDP_CLOUDHOSTNAME, HostNameRecordWrite(record, nullptr), kOrdinaryMs, error);
  }
  HostNameRecord *GetUdpCloudHistHostName(const char **error) override {
    auto lock = Lock();
    return GetRecord(kelvar::GET_UDP_CLOUDHISTHOSTNAME, cloudHistHost_, HostNameRecordRead, kOrdinaryMs, error);
  }
  bool SetUdpCloudHistHostName(const HostNameRecord &record, const char **error) override {
    auto lock = Lock();
    return SetRecord(kelvar::SET_UDP_CLOUDHISTHOSTNAME, HostNameRecordWrite(record, nullptr), kOrdinaryMs, error);
  }
  bool SetNtpHostName(const HostNameRecord &record, const char **error) override {
    auto lock = Lock();
    return SetRecord(kelvar::SET_NTP_HOSTNAME, HostNameRecordWrite(record, nullptr), kOrdinaryMs, error);
  }
  bool SetPellowHostName(const HostNameRecord &record, const char **error) override {
    auto lock = Lock();
    return SetRecord(kelvar::SET_PELLOW_HOSTNAME, HostNameRecordWrite(record, nullptr), kOrdinaryMs, error);
  }
  HostNameRecord *GetNtpHostName(const char **error) override {
    auto lock = Lock();
    return GetRecord(kelvar::GET_NTP_HOSTNAME, ntpHost_, HostNameRecordRead, kOrdinaryMs, error);
  }
  HostNameRecord *GetPellowHostName(const char **error) override {
    auto lock = Lock();
    return GetRecord(kelvar::GET_PELLOW_HOSTNAME, pellowHost_, HostNameRecordRead, kOrdinaryMs, error);
  }
  ClockSettings *GetClock(const char **error) override {
    auto lock = Lock();
    return GetRecord(kelvar::GET_CLOCK, clock_, ClockSettingsRead, kOrdinaryMs, error);
  }
  bool SetClock(const ClockSettings &settings, const char **error) override {
    auto lock = Lock();
    return SetRecord(kelvar::SET_CLOCK, ClockSettingsWrite(settings, nullptr), kOrdinaryMs, error);
  }
  EmailSettings *GetEmailSettings(const char **error) override {
    auto lock = Lock();
    return GetRecord(kelvar::GET_EMAIL_SETTINGS, email_, EmailSettingsRead, kOrdinaryMs, error);
  }
  bool SetEmailSettings(const EmailSettings &settings, const char **error) override {
    auto lock = Lock();
    return SetRecord(kelvar::SET_EMAIL_SETTINGS, EmailSettingsWrite(settings, nullptr), kOrdinaryMs, error);
  }
  bool SetComSettings(const EspComSettings &settings, const char **error) override {
    auto lock = Lock();
    return SetRecord(kelvar::SET_COMSETTINGS, EspComSettingsWrite(settings, nullptr), kOrdinaryMs, error);
  }
  EspComSettings *GetComSettings(const char **error) override {
    auto lock = Lock();
    return GetRecord(kelvar::GET_COMSETTINGS, com_, EspComSettingsRead, kOrdinaryMs, error);
  }
  bool SetDevAddress(int32_t address, const char **error) override {
    auto lock = Lock();
    DevAddressRecord record;
    record.address = address;
    return SetRecord(kelvar::SET_DEVADDRESS, DevAddressRecordWrite(record, nullptr), kOrdinaryMs, error);
  }
  bool GetDevAddress(int32_t &address, const char **error) override {
    auto lock = Lock();
    DevAddressRecord record;
    record.address = address;
    // The reply is decoded into a local record, so the caller's address changes just when the
    // whole read succeeded.
    if (!GetRecord(kelvar::GET_DEVADDRESS, record, DevAddressRecordRead, kOrdinaryMs, error))
      return false;
    address = record.address;
    return true;
  }
  bool SetBluetoothOn(bool on, const char **error) override {
    auto lock = Lock();
    const uint8_t byte = on ? 1 : 0;
    return SetCmd(kelvar::SET_BLUETOOTHON, &byte, 1, kOrdinaryMs, error);
  }
  bool GetBluetoothOn(bool &on, const char **error) override {
    auto lock = Lock();
    uint8_t byte = 0;
    if (!GetCmdCopy(kelvar::GET_BLUETOOTHON, &byte, 1, kOrdinaryMs, error))
      return false;
    // A byte other than zero counts as on. After a failure the caller's variable keeps its value.
    on = byte != 0;
    return true;
  }
  bool SetPassword(const HostNameRecord &record, const char **error) override {
    auto lock = Lock();
    return SetRecord(kelvar::SET_PASSWORD, HostNameRecordWrite(record, nullptr), kOrdinaryMs, error);
  }
  HostNameRecord *GetPassword(const char **error) override {
    auto lock = Lock();
    return GetRecord(kelvar::GET_PASSWORD, password_, HostNameRecordRead, kOrdinaryMs, error);
  }
  bool ClearDefaultWifiConfig(const char **error) override {
    auto lock = Lock();
    return AckCmd(kelvar::CLEAR_DEFAULT_WIFI_CONFIG, kOrdinaryMs, error);
  }
  // The same command and the same result record as GetEsp32AliveStatus, so a call of either one
  // overwrites what a pointer from the other shows.
  AliveStatus *IsAlive(const char **error) override {
    auto lock = Lock();
    return GetRecord(kelvar::GET_ESP32_ALIVE_STATUS, alive_, AliveStatusRead, kAliveMs, error);
  }

  // ---- Status.

  HeapStatus *GetHeapStatus(const char **error) override {
    auto lock = Lock();
    return GetRecord(kelvar::GET_HEAP_STATUS, heap_, HeapStatusRead, kOrdinaryMs, error);
  }
  LinkStatus *GetWifiLinkStatus(const char **error) override {
    auto lock = Lock();
    return GetRecord(kelvar::GET_WIFI_STATUS, wifiLink_, LinkStatusRead, kOrdinaryMs, error);
  }
  LinkStatus *GetEthernetStatus(const char **error) override {
    auto lock = Lock();
    return GetRecord(kelvar::GET_ETHERNET_STATUS, ethernetLink_, LinkStatusRead, kOrdinaryMs, error);
  }
  FirmwareStatus *GetFactoryStatus(const char **error) override {
    auto lock = Lock();
    return GetRecord(kelvar::GET_FACTORY_STATUS, factory_, FirmwareStatusRead, kOrdinaryMs, error);
  }
  FirmwareStatus *GetApplicationStatus(const char **error) override {
    auto lock = Lock();
    return GetRecord(kelvar::GET_APPLACTION_STATUS, application_, FirmwareStatusRead, kOrdinaryMs, error);
  }
  AliveStatus *GetEsp32AliveStatus(const char **error) override {
    auto lock = Lock();
    return GetRecord(kelvar::GET_ESP32_ALIVE_STATUS, alive_, AliveStatusRead, kOrdinaryMs, error);
  }
  CloudStatus *GetCloudStatus(const char **error) override {
    auto lock = Lock();
    return GetRecord(kelvar::GET_CLOUD_STATUS, cloud_, CloudStatusRead, kOrdinaryMs, error);
  }
  void *StatusReserved(const char **) override { return nullptr; }
  AllStatus *GetAllStatus(const char **error) override {
    auto lock = Lock();
    return GetRecord(kelvar::GET_ALL_STATUS, allStatus_, AllStatusRead, kOrdinaryMs, error);
  }
  AllIdentInfo *GetAllIdentInfo(const char **error) override;
  bool ResetDevice(const char *text, const char **error) override {
    auto lock = Lock();
    // The length sent counts the terminator: "abc" goes out as 4 bytes. A null text becomes the
    // empty string and still sends 1 byte, so the frame has a payload in that case too.
    const std::string copy = text ? text : "";
    return SetCmd(kelvar::RESET_DEVICE, copy.c_str(), static_cast<int32_t>(copy.size() + 1), 6000, error);
  }
  bool FactoryBootloader(const char **error) override {
    auto lock = Lock();
    if (!AckCmd(kelvar::FACTORY_BOOTLOADER, 10000, error))
      return false;
    // The route is reset after the acknowledge, when the reply has come in over the old one.
    // AckCmd fails without a transport, so transport_ is not null here. The result of ResetRoute
    // does not matter, as nothing is sent again.
    transport_->ResetRoute();
    return true;
  }

  // ---- Identity.

  DevIdRecord *GetDevId(const char **error) override {
    auto lock = Lock();
    return GetRecord(kelvar::GET_DEV_ID, devId_, DevIdRecordRead, kOrdinaryMs, error);
  }
  bool SetDevId(const DevIdRecord &record, const char **error) override {
    auto lock = Lock();
    return SetRecord(kelvar::SET_DEV_ID, DevIdRecordWrite(record, nullptr), kOrdinaryMs, error);
  }
  const char *GetCloudName(const char **error) override {
    auto lock = Lock();
    if (!GetCmd(kelvar::GET_CLOUDNAME, kOrdinaryMs, error))
      return nullptr;
    BlobWrapper payload(reply_.Payload(), reply_.PayloadLength());
    const char *text = nullptr;
    // The reader's text is passed as an argument to "%s" and not as the format itself, so a
    // percent sign in it is printed and not interpreted. The same form is used wherever a reader's
    // text is reported.
    if (!CloudNameRecordRead(cloudName_, &payload, &text))
      return FailNull<const char>(error, "%s", text ? text : "");
    return cloudName_;
  }

  // ---- Firmware update.

  bool OtaBegin(uint32_t value, const char **error) override {
    auto lock = Lock();
    uint8_t bytes[4];
    PutLE(bytes, value, 4);
    return SetCmd(kelvar::OTA_BEGIN, bytes, 4, 10000, error);
  }
  bool OtaFrameWrite(const uint8_t *bytes, int32_t size, const char **error) override {
    auto lock = Lock();
    // With a null pointer or a size of zero or less, Exchange sends the command without a payload
    // instead of refusing it.
    return SetCmd(kelvar::OTA_FRAME_WRITE, bytes, size, 4000, error);
  }
  bool OtaComplete(const char **error) override {
    auto lock = Lock();
    return AckCmd(kelvar::OTA_COMPLETE, kOrdinaryMs, error);
  }
  bool OtaBootFromApp(const char **error) override {
    auto lock = Lock();
    if (!AckCmd(kelvar::OTA_BOOT_FROM_APP, 5000, error))
      return false;
    // As in FactoryBootloader, the route is reset just after the command has been acknowledged; a
    // refused or unanswered command leaves through the return above.
    transport_->ResetRoute();
    return true;
  }
  bool OtaPicBegin(uint32_t value, const char **error) override {
    auto lock = Lock();
    uint8_t bytes[4];
    PutLE(bytes, value, 4);
    return SetCmd(kelvar::OTA_PIC_BEGIN, bytes, 4, 12000, error);
  }
  bool OtaPicPageWrite(int32_t page, const uint8_t *bytes, int32_t size, const char **error) override {
    auto lock = Lock();
    return SetRecord(kelvar::OTA_PIC_PAGE_WRITE, PicPageRecordWrite(page, bytes, size, nullptr), kOrdinaryMs, error);
  }
  bool OtaPicComplete(const char **error) override {
    auto lock = Lock();
    return AckCmd(kelvar::OTA_PIC_COMPLETE, kOrdinaryMs, error);
  }
  bool OtaBootPicApp(const char **error) override {
    auto lock = Lock();
    return AckCmd(kelvar::OTA_BOOT_PIC_APP, kOrdinaryMs, error);
  }

  // ---- Values, history, recording, scanning.

  bool SetValueIx(QNPointDef point, int32_t index, float value, const char **error) override {
    auto lock = Lock();
    return SetRecord(kelvar::SET_VALUE_IX, PointIndexValueRecordWrite(point, index, value, nullptr), kOrdinaryMs, error);
  }
  bool SetValue(QNPointDef point, float value, const char **error) override {
    auto lock = Lock();
    return SetRecord(kelvar::SET_VALUE, PointValueRecordWrite(point, value, nullptr), kOrdinaryMs, error);
  }
  bool GetValueIx(QNPointDef point, int32_t index, float &value, const char **error) override {
    auto lock = Lock();
    // The request record has a value field, which a read fills with 0. The 4 reply bytes are
    // copied into the float as they stand, without GetLE, so this relies on the host storing
    // floats the way the controller sends them.
    return XferRecordCopy(kelvar::GET_VALUE_IX, PointIndexValueRecordWrite(point, index, 0.0f, nullptr), &value, 4,
                          kOrdinaryMs, error);
  }
  bool GetValue(QNPointDef point, float &value, const char **error) override {
    auto lock = Lock();
    return XferRecordCopy(kelvar::GET_VALUE, PointValueRecordWrite(point, 0.0f, nullptr), &value, 4, kOrdinaryMs, error);
  }
  bool GetNValuesIxs(QNPointDef device, const std::vector<int32_t> &indexes, float *values,
                     const char **error) override {
    auto lock = Lock();
    // The caller's array must have room for one float per index: 3 indexes copy 12 bytes. A reply
    // with fewer bytes fails before the copy and leaves the array as it was; extra bytes are
    // ignored.
    return XferRecordCopy(kelvar::GET_N_VALUES_IXS, PointIndexesRecordWrite(device, indexes, nullptr), values,
                          4 * static_cast<int32_t>(indexes.size()), kOrdinaryMs, error);
  }
  bool GetNValues(QNPointDef device, const NameList *names, float *values, const char **error) override {
    auto lock = Lock();
    // Null names count as none. CopyReply is then asked for 0 bytes, accepts a reply of whatever
    // length and does not touch values.
    const int32_t count = names ? names->Count() : 0;
    return XferRecordCopy(kelvar::GET_N_VALUES, PointNamesRecordWrite(device, names, nullptr), values, 4 * count, 4500,
                          error);
  }
  bool GetVs(const std::vector<QNPointDef> &points, float *values, const char **error) override {
    auto lock = Lock();
    return XferRecordCopy(kelvar::GET_VS, PointListRecordWrite(points, nullptr), values,
                          4 * static_cast<int32_t>(points.size()), kOrdinaryMs, error);
  }
  // *history is set to null before the exchange, so after a failure the caller has no blob to
  // release and no stale pointer. history itself must not be null. The reply is copied because the
  // next exchange reuses reply_.
  bool GetHistData(uint64_t start, uint64_t end, int32_t option, QNPointDef device, const NameList *names,
                   Blob **history, const char **error) override {
    auto lock = Lock();
    *history = nullptr;
    HistRequest request;
    request.device = device;
    request.start = start;
    request.end = end;
    request.option = option;
    if (!XferRecord(kelvar::GET_HIST_DATA, HistRequestRecordWrite(request, names, nullptr), 5000, error))
      return false;
    *history = CreateBlobCopy(reply_.Payload(), reply_.PayloadLength());
    return true;
  }
  bool ClearNV(const char **error) override {
    auto lock = Lock();
    return SetRecord(kelvar::CLEAR_NV, ClearNVRecordWrite(nullptr), kOrdinaryMs, error);
  }
  bool StartRecord(const char **error) override {
    auto lock = Lock();
    return AckCmd(kelvar::STARTRECORD, kOrdinaryMs, error);
  }
  bool StopRecord(const char **error) override {
    auto lock = Lock();
    return AckCmd(kelvar::STOPRECORD, kOrdinaryMs, error);
  }
  bool GetRecStatus(uint8_t &status, const char **error) override {
    auto lock = Lock();
    return GetCmdCopy(kelvar::GETRECSTATUS, &status, 1, kOrdinaryMs, error);
  }
  bool GetRecSetting(uint8_t &setting, const char **error) override {
    auto lock = Lock();
    return GetCmdCopy(kelvar::GETRECSETTING, &setting, 1, kOrdinaryMs, error);
  }
  bool DataReserved(QNPointDef, int32_t, const char **error) override {
    auto lock = Lock();
    return FailText(error, "not impl.");
  }
  bool GetRecordingSettings(RecordingSettings &settings, const char **error) override {
    auto lock = Lock();
    return GetRecord(kelvar::GETRECORDINGSETTINGS, settings, RecordingSettingsRead, kOrdinaryMs, error) != nullptr;
  }
  bool SetRecordingSettings(const RecordingSettings &settings, const char **error) override {
    auto lock = Lock();
    return SetRecord(kelvar::SETRECORDINGSETTINGS, RecordingSettingsWrite(settings, nullptr), kOrdinaryMs, error);
  }
  std::vector<QNPointDef> GetRecList(const char **error) override {
    auto lock = Lock();
    std::vector<QNPointDef> points;
    if (!GetCmd(kelvar::GETRECLIST, kOrdinaryMs, error))
      return points;
    BlobWrapper payload(reply_.Payload(), reply_.PayloadLength());
    int64_t listId = 0;
    const char *text = nullptr;
    // The reader fills the list as its output, so the list is emptied when the read fails: callers
    // get a whole list or none. The list id in the record is read but not passed on; GetRecListId
    // fetches it with its own command.
    if (!RecListRecordRead(points, listId, &payload, &text)) {
      points.clear();
      FailText(error, "%s", text ? text : "");
    }
    return points;
  }
  bool SetRecList(const std::vector<QNPointDef> &points, int64_t listId, const char **error) override {
    auto lock = Lock();
    return SetRecord(kelvar::SETRECLIST, RecListRecordWrite(points, listId, nullptr), kOrdinaryMs, error);
  }
  bool GetRecListId(int64_t &listId, const char **error) override {
    auto lock = Lock();
    uint8_t bytes[8];
    // The id is fetched into a local buffer and converted afterwards, so listId keeps its value
    // when the exchange fails or the reply is shorter than 8 bytes.
    if (!GetCmdCopy(kelvar::GETRECLISTID, bytes, 8, kOrdinaryMs, error))
      return false;
    listId = static_cast<int64_t>(GetLE(bytes, 8));
    return true;
  }
  bool SendHistoryNow(const char **error) override {
    auto lock = Lock();
    return SetRecord(kelvar::SEND_HISTORY_NOW, SendHistoryRecordWrite(nullptr), kOrdinaryMs, error);
  }
  bool GetLastHistSend(uint64_t &fileTime, const char **error) override {
    auto lock = Lock();
    uint8_t bytes[8];
    if (!GetCmdCopy(kelvar::GETLASTHISTSEND, bytes, 8, kOrdinaryMs, error))
      return false;
    fileTime = GetLE(bytes, 8);
    return true;
  }
  bool DevIsScanOn(QNPointDef device, bool &on, int64_t &value, const char **error) override {
    auto lock = Lock();
    if (!XferRecord(kelvar::DEV_IS_SCAN_ON, PointRecordWrite(device, nullptr), kOrdinaryMs, error))
      return false;
    BlobWrapper payload(reply_.Payload(), reply_.PayloadLength());
    ScanStateRecord state;
    // The record form is tried first, with no error text asked for, since a failure here is an
    // accepted case and not yet an error.
    if (ScanStateRecordRead(state, &payload, nullptr)) {
      on = state.on != 0;
      value = state.value;
      return true;
    }
    // The short form. A reply of the single byte 1 gives on = true and value = -1; an empty reply
    // fails in CopyReply and leaves both variables alone.
    uint8_t first = 0;
    if (!CopyReply(kelvar::DEV_IS_SCAN_ON, &first, 1, error))
      return false;
    on = first != 0;
    value = -1;
    return true;
  }
  bool DevSetScan(QNPointDef device, bool on, const char **error) override {
    auto lock = Lock();
    return SetRecord(kelvar::DEV_SET_SCAN, PointFlagRecordWrite(device, on ? 1 : 0, nullptr), kOrdinaryMs, error);
  }
  bool SetAutoMan(QNPointDef point, bool manual, const char **error) override {
    auto lock = Lock();
    return SetRecord(kelvar::SET_AUTO_MAN, PointFlagRecordWrite(point, manual ? 1 : 0, nullptr), kOrdinaryMs, error);
  }
  bool GetAutoMan(QNPointDef device, BitSpan bits, uint32_t &count, const char **error) override {
    auto lock = Lock();
    if (!XferRecord(kelvar::GET_AUTO_MAN, PointRecordWrite(device, nullptr), kOrdinaryMs, error))
      return false;
    BlobWrapper payload(reply_.Payload(), reply_.PayloadLength());
    const char *text = nullptr;
    if (!AutoManBitsRead(bits, count, &payload, &text))
      return FailText(error, "%s", text ? text : "");
    return true;
  }

  // ---- Images, program, Modbus pass-through.

  bool ImageStart(uint32_t imageSize, uint32_t &maxFrame, const char **error) override {
    auto lock = Lock();
    uint8_t request[4];
    PutLE(request, imageSize, 4);
    // The answer is a data reply and not an acknowledge, hence XferCmd and not SetCmd. It must
    // hold at least 4 bytes, read lowest byte first; maxFrame is written after that check.
    if (!XferCmd(kelvar::IMAGE_START, request, 4, kOrdinaryMs, error))
      return false;
    uint8_t answer[4];
    if (!CopyReply(kelvar::IMAGE_START, answer, 4, error))
      return false;
    maxFrame = static_cast<uint32_t>(GetLE(answer, 4));
    return true;
  }
  bool ImageWrite(int32_t frameIndex, const uint8_t *bytes, int32_t size, const char **error) override {
    auto lock = Lock();
    // A null pointer or a size of zero or less becomes an empty frame: the 8 header bytes are
    // still sent, with a length of 0.
    const int32_t n = bytes && size > 0 ? size : 0;
    std::vector<uint8_t> payload(static_cast<size_t>(n) + 8);
    // Payload layout: frame index in bytes 0 to 3, data length in bytes 4 to 7, both lowest byte
    // first, then the data. Frame 2 with 256 bytes starts 02 00 00 00 00 01 00 00 and is 264 bytes
    // long.
    PutLE(payload.data(), static_cast<uint32_t>(frameIndex), 4);
    PutLE(payload.data() + 4, static_cast<uint32_t>(n), 4);
    if (n > 0)
      std::memcpy(payload.data() + 8, bytes, static_cast<size_t>(n));
    return SetCmd(kelvar::IMAGE_WRITE, payload.data(), static_cast<int32_t>(payload.size()), kOrdinaryMs, error);
  }
  bool ImageComplete(const char **error) override {
    auto lock = Lock();
    return AckCmd(kelvar::IMAGE_COMPLETE, 12000, error);
  }
  bool ImageConfirm(const char **error) override {
    auto lock = Lock();
    return AckCmd(kelvar::IMAGE_CONFIRM, 2000, error);
  }
  ImageInfo *GetImageInfo(const char **error) override {
    auto lock = Lock();
    return GetRecord(kelvar::GET_IMAGE_INFO, image_, ImageInfoRead, kOrdinaryMs, error);
  }
  bool ClearProg(const char **error) override {
    auto lock = Lock();
    return AckCmd(kelvar::CLEAR_PROG, 7000, error);
  }
  int32_t GetKelvarConfigVer(const char **error) override {
    auto lock = Lock();
    uint8_t bytes[4];
    if (!GetCmdCopy(kelvar::GET_KELVAR_CONFIG_VER, bytes, 4, kOrdinaryMs, error))
      return 0;
    return static_cast<int32_t>(GetLE(bytes, 4));
  }
  bool BlocksDoMbTransaction(uint8_t, const ModbusFrame &request, ModbusFrame &reply, int32_t timeoutMs,
                             int32_t flag, const char **error) override {
    auto lock = Lock();
    MbTransaction record;
    // The record carries the caller's own time-out to the controller, while the wait here is
    // raised to the minimum. With 800 the controller is told 800 and the reply is awaited for 5000
    // ms; with 9000 both are 9000.
    record.timeoutMs = timeoutMs;
    record.flag = static_cast<uint8_t>(flag);
    record.frame = request;
    // This must be a named object declared before the exchange: its scope then covers the send,
    // the wait and a possible retry. A temporary would be gone at the end of its own statement,
    // and the reply would be matched by its command id alone.
    const AwaitFrame awaiting(*this, request);
    if (!XferRecord(kelvar::BLOCKS_DO_MB_TRANSACTION, MbTransactionRecordWrite(record, nullptr),
                    std::max(timeoutMs, kMinMbTransactionMs), error))
      return false;
    BlobWrapper payload(reply_.Payload(), reply_.PayloadLength());
    MbTransaction answer;
    const char *text = nullptr;
    if (!MbTransactionRecordRead(answer, &payload, &text))
      return FailText(error, "%s:%s", KelvarCmdName(kelvar::BLOCKS_DO_MB_TRANSACTION), text ? text : "");
    // Assigned after the record has been read in full, so a failure leaves the caller's frame
    // unchanged.
    reply = answer.frame;
    return true;
  }
  bool ModbusProxyTransaction(const ProxyFrame &request, ProxyFrame &reply, const char **error) override {
    auto lock = Lock();
    if (!XferRecord(kelvar::MODBUS_PROXY_TRANSACTION, ModbusProxyRecordWrite(request, nullptr), 1000, error))
      return false;
    BlobWrapper payload(reply_.Payload(), reply_.PayloadLength());
    ProxyFrame answer;
    const char *text = nullptr;
    if (!ModbusProxyRecordRead(answer, &payload, &text))
      return FailText(error, "%s:%s", KelvarCmdName(kelvar::MODBUS_PROXY_TRANSACTION), text ? text : "");
    reply = answer;
    return true;
  }

  // ---- Splash screen.

  bool WriteSplashScreen(const uint8_t *bytes, int32_t size, const char **error) override {
    auto lock = Lock();
    return SetCmd(kelvar::WRITE_SPLASH_SCREEN, bytes, size, 2000, error);
  }
  Blob *GetSplashScreenHeader(const char **error) override {
    auto lock = Lock();
    if (!GetCmd(kelvar::GETSPLASHSCREENHEADER, kOrdinaryMs, error))
      return nullptr;
    // The caller gets a copy of its own, because reply_ belongs to the interface and is
    // overwritten by the next exchange.
    return CreateBlobCopy(reply_.Payload(), reply_.PayloadLength());
  }
  bool ClearSplashScreen(const char **error) override {
    auto lock = Lock();
    return AckCmd(kelvar::CLEARSPLASHSCREEN, kOrdinaryMs, error);
  }

private:
  // The result must be kept in a named variable for the whole operation; if it is discarded, the
  // lock is released at once. The mutex is recursive because GetAllIdentInfo calls other public
  // operations that lock again on the same thread.
  std::unique_lock<std::recursive_mutex> Lock() { return std::unique_lock<std::recursive_mutex>(txLock_); }

  // The caller receives a pointer to the interface's text, not a copy, so a later failure can
  // change what it reads there. A null error is allowed and is used by internal reads whose
  // failure is tolerated.
  bool Fail(const char **error) {
    if (error)
      *error = ErrorText();
    return false;
  }

  // The attribute lets the compiler check the arguments against the format. Its positions are 3
  // and 4 because the hidden this of a member function counts as the first parameter.
  bool FailText(const char **error, const char *format, ...) __attribute__((format(printf, 3, 4))) {
    va_list args;
    va_start(args, format);
    SetErrorV(format, args);
    va_end(args);
    return Fail(error);
  }

  // T cannot be deduced from the arguments, so the caller names it, as in FailNull<const char>.
  // The format must take exactly one string.
  template <typename T> T *FailNull(const char **error, const char *format, const char *text) {
    FailText(error, format, text);
    return nullptr;
  }

  void LogDropped(uint32_t command, const char *address, uint16_t port) {
    // The reply bits are removed before the name lookup, which goes by the command; the
    // hexadecimal number keeps them and so shows what kind of reply it was.
    Msg(kLogW, "Dropped reply %s (0x%X) from %s:%u, no request waits", KelvarCmdName(command & ~kReplyBits), command,
        address ? address : "", port);
  }

  /// While it lives, a pass-through reply must carry a frame of the
  /// request's device and function.
  class AwaitFrame {
  public:
    AwaitFrame(KelvarIntfImpl &owner, const ModbusFrame &request) : owner_(owner) {
      std::lock_guard<std::mutex> state(owner_.stateMutex_);
      owner_.awaitedDevice_ = request.address & 0xFF;
      // The top bit of the function code is masked off because a Modbus exception reply sets it: a
      // request with function 0x03 may be answered by 0x83, and both give 3. A request without a
      // function byte stores -1, which turns the function check off.
      owner_.awaitedFunction_ = request.length > 0 ? request.pdu[0] & 0x7F : -1;
    }
    ~AwaitFrame() {
      std::lock_guard<std::mutex> state(owner_.stateMutex_);
      // Back to -1, so that no device or function of a finished request stays behind. The
      // destructor runs on the error returns of the operation as well.
      owner_.awaitedDevice_ = -1;
      owner_.awaitedFunction_ = -1;
    }
    AwaitFrame(const AwaitFrame &) = delete;
    AwaitFrame &operator=(const AwaitFrame &) = delete;

  private:
    KelvarIntfImpl &owner_;
  };

  // Under stateMutex_: whether the frame is a reply (acknowledge, data or
  // error) to the command sent, and for a pass-through data reply, whether
  // its Modbus frame is of the awaited device and function. A reply whose
  // record cannot be read is taken: the exchange reports it.
  bool AnswersAwaited(const CmdFrame &frame) const {
    const uint32_t code = frame.Command();
    // Command ids must have none of the reply bits themselves, or the comparison with awaitedId_
    // could not succeed. The second test rejects a frame with the bare id, which is a request and
    // not a reply.
    if ((code & ~kReplyBits) != awaitedId_ || (code & kReplyBits) == 0)
      return false;
    // The closer check needs a data reply, since that is the kind that carries a Modbus frame. An
    // acknowledge or an error reply to the pass-through command is taken on its id, so that the
    // caller hears of a refusal at once instead of waiting for the time-out.
    if (awaitedId_ != kelvar::BLOCKS_DO_MB_TRANSACTION || awaitedDevice_ < 0 ||
        code != awaitedId_ + kelvar::kReplyData)
      return true;
    BlobWrapper payload(frame.Payload(), frame.PayloadLength());
    MbTransaction answer;
    if (!MbTransactionRecordRead(answer, &payload, nullptr))
      return true;
    // Both sides are reduced to 8 bits, as AwaitFrame did when it stored the address. A late
    // answer from device 5 is thus dropped while device 6 is awaited.
    if ((answer.frame.address & 0xFF) != awaitedDevice_)
      return false;
    // A frame without a function byte is accepted once its device matches, because there is
    // nothing more to compare.
    return awaitedFunction_ < 0 || answer.frame.length < 1 || (answer.frame.pdu[0] & 0x7F) == awaitedFunction_;
  }

  // One exchange: 0 a reply without the error bit, 1 time-out, 2 send
  // failure or receive error, 3 no transport or an error reply.
  int DoTransaction(int32_t timeoutMs, uint32_t id) {
    const char *name = KelvarCmdName(id);
    lastTimeoutMs_ = timeoutMs;
    {
      // From here a reply counts, also one delivered inside the send.
      std::lock_guard<std::mutex> state(stateMutex_);
      // The flags are cleared and the id is set in one locked step, before the send. Clearing them
      // after the send could wipe out a reply that had already arrived, and the caller would then
      // wait for the full time-out.
      gotError_ = false;
      gotReply_ = false;
      waiting_ = true;
      awaitedId_ = id;
    }
    if (!transport_) {
      EndWait();
      SetError("%s:Error, No Transport Defined.", name);
      return kRefused;
    }
    const char *sendError = nullptr;
    // A failed send ends the wait at once, so a frame that still comes in is dropped and does not
    // write reply_. The transport's text goes into the error text after the command's name.
    if (!transport_->SendFrame(request_, &sendError)) {
      EndWait();
      SetError("%s:%s", name, sendError ? sendError : "");
      return kLinkError;
    }
    bool replied = false, failed = false;
    {
      std::unique_lock<std::mutex> state(stateMutex_);
      // The condition is tested before sleeping, so a reply delivered during the send returns at
      // once although its notification came too early. It is tested again after each wake-up, so a
      // wake-up without cause does not end the wait.
      stateChanged_.wait_for(state, std::chrono::milliseconds(timeoutMs), [&] { return gotReply_ || gotError_; });
      // waiting_ is cleared under the same lock under which the results are copied. A reply that
      // comes later is dropped by OnFrame, so from here on reply_ can be read without stateMutex_
      // until the next exchange, which txLock_ holds back.
      waiting_ = false;
      replied = gotReply_;
      failed = gotError_;
    }
    if (failed) {
      SetError("%s:Connection Error", name);
      return kLinkError;
    }
    if (!replied) {
      SetError("%s:Timeout", name);
      return kTimedOut;
    }
    if (reply_.Command() & kelvar::kReplyError) {
      const char *text = reinterpret_cast<const char *>(reply_.Payload());
      // The device's text may come without a terminator, so it is read up to the first zero byte
      // or the end of the payload, whichever comes first. The 13 bytes of "Not supported" give
      // that text in full, and an empty payload gives RspErr().
      const std::string deviceText(text, strnlen(text, static_cast<size_t>(std::max(reply_.PayloadLength(), 0))));
      SetError("%s:RspErr(%s)", name, deviceText.c_str());
      return kRefused;
    }
    return kDone;
  }

  void EndWait() {
    std::lock_guard<std::mutex> state(stateMutex_);
    waiting_ = false;
  }

  // A time-out or a link error is repeated once when the transport says a
  // new route may help; an error reply never is.
  bool DoTransactionRetry(int32_t timeoutMs, uint32_t id) {
    int result = DoTransaction(timeoutMs, id);
    // ResetRoute is called after a failure of the right kind and not before, as it changes the
    // route. The retry sends the frame still held in request_, so a command whose reply was lost
    // reaches the controller twice. The error text then comes from the second attempt.
    if ((result == kTimedOut || result == kLinkError) && transport_ && transport_->ResetRoute())
      result = DoTransaction(timeoutMs, id);
    return result == kDone;
  }

  // The one way to the controller: the Set, Ack, Get and Xfer helpers differ just in payload,
  // expected kind of reply and mismatch text. The caller must hold txLock_, because request_,
  // reply_ and the error text are shared by the operations.
  bool Exchange(uint32_t id, const void *data, int32_t size, int32_t timeoutMs, uint32_t expected,
                const char *mismatch, const char **error) {
    // Tested first because the password for the frame comes from the transport. lastTimeoutMs_
    // keeps its old value in this case, since no exchange is run.
    if (!transport_)
      return FailText(error, "No Transport Defined.");
    // Data and size are used together or not at all: a pointer with size 0 is sent as null with
    // length 0.
    const bool withPayload = data && size > 0;
    request_.Build(id, transport_->Password(), withPayload ? static_cast<const uint8_t *>(data) : nullptr,
                   withPayload ? size : 0);
    if (!DoTransactionRetry(timeoutMs, id))
      return Fail(error);
    // The wait ends on an acknowledge as well as on data, so the kind is checked here. A read that
    // is answered by a bare acknowledge fails with "incorrect response" without waiting longer.
    if (reply_.Command() != id + expected)
      return FailText(error, "%s:%s", KelvarCmdName(id), mismatch);
    return true;
  }

  bool SetCmd(uint32_t id, const void *data, int32_t size, int32_t timeoutMs, const char **error) {
    return Exchange(id, data, size, timeoutMs, kelvar::kReplyAck, "Set NoACK", error);
  }
  bool AckCmd(uint32_t id, int32_t timeoutMs, const char **error) {
    return Exchange(id, nullptr, 0, timeoutMs, kelvar::kReplyAck, "No ACK", error);
  }
  bool GetCmd(uint32_t id, int32_t timeoutMs, const char **error) {
    return Exchange(id, nullptr, 0, timeoutMs, kelvar::kReplyData, "incorrect response", error);
  }
  bool XferCmd(uint32_t id, const void *data, int32_t size, int32_t timeoutMs, const char **error) {
    return Exchange(id, data, size, timeoutMs, kelvar::kReplyData, "incorrect response", error);
  }

  // The first n bytes of the reply; a shorter reply fails rather than be
  // read past its end.
  bool CopyReply(uint32_t id, void *destination, int32_t n, const char **error) {
    const int32_t have = reply_.PayloadLength();
    // The length is checked before the copy, so the destination is written in full or not at all.
    // With 12 bytes expected, a reply of 8 fails and one of 16 has its last 4 ignored.
    if (have < n)
      return FailText(error, "%s:reply of %d bytes, %d expected", KelvarCmdName(id), have, n);
    if (n > 0)
      std::memcpy(destination, reply_.Payload(), static_cast<size_t>(n));
    return true;
  }

  bool GetCmdCopy(uint32_t id, void *destination, int32_t n, int32_t timeoutMs, const char **error) {
    // The order matters: after a failed exchange reply_ may still hold the answer to an earlier
    // command, and the short circuit keeps it from being copied.
    return GetCmd(id, timeoutMs, error) && CopyReply(id, destination, n, error);
  }

  // Sends a record (taking the blob); fails without sending when none was
  // built.
  bool SetRecord(uint32_t id, Blob *record, int32_t timeoutMs, const char **error) {
    // Ownership is taken before the first test, so the blob is released on each way out. Its bytes
    // go into the request frame before the function returns.
    std::unique_ptr<Blob> owned(record);
    if (!owned || owned->Size() <= 0)
      return Fail(error);
    return SetCmd(id, owned->Data(), owned->Size(), timeoutMs, error);
  }

  bool XferRecord(uint32_t id, Blob *record, int32_t timeoutMs, const char **error) {
    std::unique_ptr<Blob> owned(record);
    if (!owned || owned->Size() <= 0)
      return Fail(error);
    return XferCmd(id, owned->Data(), owned->Size(), timeoutMs, error);
  }

  bool XferRecordCopy(uint32_t id, Blob *record, void *destination, int32_t n, int32_t timeoutMs,
                      const char **error) {
    return XferRecord(id, record, timeoutMs, error) && CopyReply(id, destination, n, error);
  }

  // The reader is a parameter, so one template serves the different record types. The pointer
  // returned is the record passed in, usually a member, which is what keeps it valid after the
  // call; GetDevAddress passes a local one and therefore copies its field out.
  template <typename R, typename Reader>
  R *GetRecord(uint32_t id, R &record, Reader read, int32_t timeoutMs, const char **error) {
    if (!GetCmd(id, timeoutMs, error))
      return nullptr;
    BlobWrapper payload(reply_.Payload(), reply_.PayloadLength());
    const char *text = nullptr;
    // The exchange succeeded here but its payload could not be decoded. The caller gets null and
    // not the record, so it does not take old or half-read fields for the answer.
    if (!read(record, &payload, &text)) {
      FailText(error, "%s", text ? text : "");
      return nullptr;
    }
    return &record;
  }

  void MergeImage(AllIdentInfo &info);
  bool AssembleIdent(const char **error);

  // Guards the transport, both frames, the last time-out and the result records. It is taken
  // before stateMutex_ and not while that one is held.
  std::recursive_mutex txLock_;
  std::unique_ptr<KELVARNet> transport_;
  CmdFrame request_;
  // Written by OnFrame while an exchange waits, read by the operation once the wait is over. It
  // holds one reply at a time, so an operation must decode or copy it before it starts another
  // exchange.
  CmdFrame reply_;
  int32_t lastTimeoutMs_ = 0;

  // The hand-over from the receive thread.
  std::mutex stateMutex_;
  std::condition_variable stateChanged_;
  // These flags and the awaited values below are shared with the receive callbacks and are guarded
  // by stateMutex_. Outside an exchange waiting_ is false, which makes OnFrame drop what arrives.
  bool waiting_ = false;
  bool gotReply_ = false;
  bool gotError_ = false;
  uint32_t awaitedId_ = 0;      // the command whose reply is awaited
  int32_t awaitedDevice_ = -1;  // a pass-through's device address, or -1
  int32_t awaitedFunction_ = -1; // and its function code, or -1

  // The reading operations return pointers to these records, so they live as long as the
  // interface. Each host name has a record of its own; otherwise reading one would change the
  // result of another that a caller still holds.
  WifiConfig wifi_;
  EthernetConfig ethernet_;
  HostNameRecord cloudHost_, cloudHistHost_, ntpHost_, pellowHost_, password_;
  ClockSettings clock_;
  EmailSettings email_;
  EspComSettings com_;
  HeapStatus heap_;
  LinkStatus wifiLink_, ethernetLink_;
  FirmwareStatus factory_, application_;
  AliveStatus alive_;
  CloudStatus cloud_;
  AllStatus allStatus_;
  AllIdentInfo allIdent_;
  DevIdRecord devId_;
  char cloudName_[kCloudNameSize] = {};
  ImageInfo image_;
};

void KelvarIntfImpl::MergeImage(AllIdentInfo &info) {
  // Null is passed so that a failed image read does not set the caller's error pointer. The image
  // fields of info then keep the values they had.
  const ImageInfo *image = GetImageInfo(nullptr);
  if (!image)
    return;
  info.imageBlank = image->blank;
  info.imageValue = image->value;
  SafeStrCopy(info.projectFile, image->projectFile, sizeof info.projectFile);
  SafeStrCopy(info.programName, image->programName, sizeof info.programName);
  SafeStrCopy(info.compilerVersion, image->compilerVersion, sizeof info.compilerVersion);
  info.imageFlag = image->flag;
}

// For controllers without the combined command: the identity from single
// reads. The status, identity and address reads are required.
bool KelvarIntfImpl::AssembleIdent(const char **error) {
  // The pointers from this read and the next refer to allStatus_ and devId_. The later reads fill
  // other members, so both stay valid until the end of the function.
  const AllStatus *status = GetAllStatus(error);
  if (!status)
    return false;
  const DevIdRecord *id = GetDevId(error);
  if (!id)
    return false;
  int32_t address = 0;
  if (!GetDevAddress(address, error))
    return false;
  // Collected in a local record and stored at the end. When one of the required reads fails,
  // allIdent_ and a pointer handed out earlier still show the previous result.
  AllIdentInfo info;
  info.deviceAddress = address;
  // From here on a failed read is tolerated. The clock then gets GetRtc's fallback of 2000-01-01,
  // and the cloud name keeps its initial value.
  info.deviceClock = GetRtc(nullptr);
  if (const char *name = GetCloudName(nullptr))
    SafeStrCopy(info.cloudName, name, sizeof info.cloudName);
  info.uptime = status->alive.uptime;
  SafeStrCopy(info.externalAddress, status->cloud.externalAddress, sizeof info.externalAddress);
  info.cloudFlag = status->cloud.flag;
  info.factory = status->factory;
  info.application = status->application;
  info.wifi = status->wifi;
  info.ethernet = status->ethernet;
  // The flag is set when the name of the running firmware differs from that of the application:
  // the controller is then running something other than its application.
  info.bootloader = std::strcmp(status->alive.runningName, status->application.name) != 0 ? 1 : 0;
  MergeImage(info);
  info.modelType = id->modelType;
  info.hardwareRevision = id->hardwareRevision;
  info.serialNumber = id->serialNumber;
  info.devIdValue = id->value;
  // These three write straight into the record. On failure they leave their argument alone, so the
  // field keeps its initial value.
  GetRecStatus(info.recordingStatus, nullptr);
  GetLastHistSend(info.lastHistSend, nullptr);
  GetRecSetting(info.recordingSetting, nullptr);
  allIdent_ = info;
  return true;
}

// The lock is held over the combined command and the single reads that may replace it, nine
// exchanges without counting retries. No other caller's operation can come in between and change
// the records being merged.
AllIdentInfo *KelvarIntfImpl::GetAllIdentInfo(const char **error) {
  auto lock = Lock();
  if (GetCmd(kelvar::GETALLIDENTINFO, kOrdinaryMs, error)) {
    BlobWrapper payload(reply_.Payload(), reply_.PayloadLength());
    const char *text = nullptr;
    if (!AllIdentInfoRead(allIdent_, &payload, &text)) {
      FailText(error, "%s", text ? text : "");
      return nullptr;
    }
    // The merge comes after the decoding because it runs an exchange of its own, which replaces
    // reply_. Image fields already decoded are overwritten when that exchange succeeds and kept
    // when it fails.
    MergeImage(allIdent_);
    return &allIdent_;
  }
  // The device's own words decide: an error reply with that text leaves "RspErr(Not supported)" in
  // the error text and leads to the single reads. A time-out, a link error or another refusal
  // returns null, so a silent controller is not asked several more times.
  if (!std::strstr(ErrorText(), "Not supported"))
    return nullptr;
  return AssembleIdent(error) ? &allIdent_ : nullptr;
}

} // namespace

KelvarIntf *KelvarIntfFactory() { return new KelvarIntfImpl(); }

int32_t KelvarLastTimeoutMs(KelvarIntf *intf) {
  // A null pointer or another implementation of the interface gives a null cast and so 0. For a
  // real one the call waits until a running operation has ended, as LastTimeoutMs takes the
  // transaction lock.
  auto *impl = dynamic_cast<KelvarIntfImpl *>(intf);
  return impl ? impl->LastTimeoutMs() : 0;
}
