// KelvarIntf: everything the system asks of an ESP32 controller of the
// Kelvar family, one synchronous request/response exchange per operation:
// configuration, status, identity, firmware update of the ESP32 and of its
// PIC, program images, live values, history, recording, scanning,
// auto/manual state, splash screen and Modbus pass-through.
//
// Every operation takes an out error text last. Operations that send
// return bool; reading operations return a pointer to a result record kept
// by the interface (valid until the same operation runs again; null on
// failure) or fill the caller's variables. On failure *error points at the
// interface's last-error text. Operations may be called from several
// threads: each runs whole under the interface's transaction lock.
#pragma once

#include "esp32/KelvarRecords.h"

#include <cstdint>
#include <vector>

class Blob;
class KELVARNet;
class NameList;

class voConfigIntf {
public:
  virtual ~voConfigIntf() = default;
  virtual bool SetWifi(const WifiConfig &config, const char **error) = 0;
  virtual bool SetEthernet(const EthernetConfig &config, const char **error) = 0;
  virtual WifiConfig *GetWifi(const char **error) = 0;
  virtual EthernetConfig *GetEthernet(const char **error) = 0;
  virtual bool DoFactoryReset(const char **error) = 0;
  /// The UTC time as a FILETIME.
  virtual bool SetRtc(uint64_t fileTime, const char **error) = 0;
  /// The device clock; on failure the FILETIME of 2000-01-01 00:00 UTC.
  virtual uint64_t GetRtc(const char **error) = 0;
  virtual HostNameRecord *GetUdpCloudHostName(const char **error) = 0;
  virtual bool SetUdpCloudHostName(const HostNameRecord &record, const char **error) = 0;
  virtual HostNameRecord *GetUdpCloudHistHostName(const char **error) = 0;
  virtual bool SetUdpCloudHistHostName(const HostNameRecord &record, const char **error) = 0;
  virtual bool SetNtpHostName(const HostNameRecord &record, const char **error) = 0;
  virtual bool SetPellowHostName(const HostNameRecord &record, const char **error) = 0;
  virtual HostNameRecord *GetNtpHostName(const char **error) = 0;
  virtual HostNameRecord *GetPellowHostName(const char **error) = 0;
  virtual ClockSettings *GetClock(const char **error) = 0;
  virtual bool SetClock(const ClockSettings &settings, const char **error) = 0;
  virtual EmailSettings *GetEmailSettings(const char **error) = 0;
  virtual bool SetEmailSettings(const EmailSettings &settings, const char **error) = 0;
  virtual bool SetComSettings(const EspComSettings &settings, const char **error) = 0;
  virtual EspComSettings *GetComSettings(const char **error) = 0;
  virtual bool SetDevAddress(int32_t address, const char **error) = 0;
  virtual bool GetDevAddress(int32_t &address, const char **error) = 0;
  virtual bool SetBluetoothOn(bool on, const char **error) = 0;
  virtual bool GetBluetoothOn(bool &on, const char **error) = 0;
  /// The password text and its flag.
  virtual bool SetPassword(const HostNameRecord &record, const char **error) = 0;
  virtual HostNameRecord *GetPassword(const char **error) = 0;
  virtual bool ClearDefaultWifiConfig(const char **error) = 0;
};

class voStatusIntf {
public:
  virtual ~voStatusIntf() = default;
  virtual HeapStatus *GetHeapStatus(const char **error) = 0;
  virtual LinkStatus *GetWifiLinkStatus(const char **error) = 0;
  virtual LinkStatus *GetEthernetStatus(const char **error) = 0;
  virtual FirmwareStatus *GetFactoryStatus(const char **error) = 0;
  virtual FirmwareStatus *GetApplicationStatus(const char **error) = 0;
  virtual AliveStatus *GetEsp32AliveStatus(const char **error) = 0;
  virtual CloudStatus *GetCloudStatus(const char **error) = 0;
  /// A slot without a command: null, the last-error text untouched.
  virtual void *StatusReserved(const char **error) = 0;
  virtual AllStatus *GetAllStatus(const char **error) = 0;
  /// The identity record merged with the image information; assembled from
  /// single reads when the controller does not know the combined command.
  virtual AllIdentInfo *GetAllIdentInfo(const char **error) = 0;
  /// Sends the text with its terminator.
  virtual bool ResetDevice(const char *text, const char **error) = 0;
  virtual bool FactoryBootloader(const char **error) = 0;
};

class voDevIDIntf {
public:
  virtual ~voDevIDIntf() = default;
  virtual DevIdRecord *GetDevId(const char **error) = 0;
  virtual bool SetDevId(const DevIdRecord &record, const char **error) = 0;
  /// At most 63 characters.
  virtual const char *GetCloudName(const char **error) = 0;
};

class voOtaIntf {
public:
  virtual ~voOtaIntf() = default;
  virtual bool OtaBegin(uint32_t value, const char **error) = 0;
  virtual bool OtaFrameWrite(const uint8_t *bytes, int32_t size, const char **error) = 0;
  virtual bool OtaComplete(const char **error) = 0;
  virtual bool OtaBootFromApp(const char **error) = 0;
};

class voOtaPICIntf {
public:
  virtual ~voOtaPICIntf() = default;
  virtual bool OtaPicBegin(uint32_t value, const char **error) = 0;
  virtual bool OtaPicPageWrite(int32_t page, const uint8_t *bytes, int32_t size, const char **error) = 0;
  virtual bool OtaPicComplete(const char **error) = 0;
  virtual bool OtaBootPicApp(const char **error) = 0;
};

class BlocksDataIntf {
public:
  virtual bool SetValueIx(QNPointDef point, int32_t index, float value, const char **error) = 0;
  virtual bool SetValue(QNPointDef point, float value, const char **error) = 0;
  virtual bool GetValueIx(QNPointDef point, int32_t index, float &value, const char **error) = 0;
  virtual bool GetValue(QNPointDef point, float &value, const char **error) = 0;
  /// values holds one float per index.
  virtual bool GetNValuesIxs(QNPointDef device, const std::vector<int32_t> &indexes, float *values,
                             const char **error) = 0;
  /// values holds one float per name.
  virtual bool GetNValues(QNPointDef device, const NameList *names, float *values, const char **error) = 0;
  /// values holds one float per point.
  virtual bool GetVs(const std::vector<QNPointDef> &points, float *values, const char **error) = 0;
  /// *history becomes a new blob with the whole reply, owned by the caller.
  virtual bool GetHistData(uint64_t start, uint64_t end, int32_t option, QNPointDef device, const NameList *names,
                           Blob **history, const char **error) = 0;
  virtual bool ClearNV(const char **error) = 0;
  virtual bool StartRecord(const char **error) = 0;
  virtual bool StopRecord(const char **error) = 0;
  virtual bool GetRecStatus(uint8_t &status, const char **error) = 0;
  virtual bool GetRecSetting(uint8_t &setting, const char **error) = 0;
  /// A slot without a command: fails with "not impl.".
  virtual bool DataReserved(QNPointDef point, int32_t value, const char **error) = 0;
  virtual bool GetRecordingSettings(RecordingSettings &settings, const char **error) = 0;
  virtual bool SetRecordingSettings(const RecordingSettings &settings, const char **error) = 0;
  /// Four-part paths; empty on failure.
  virtual std::vector<QNPointDef> GetRecList(const char **error) = 0;
  virtual bool SetRecList(const std::vector<QNPointDef> &points, int64_t listId, const char **error) = 0;
  virtual bool GetRecListId(int64_t &listId, const char **error) = 0;
  virtual bool SendHistoryNow(const char **error) = 0;
  virtual bool GetLastHistSend(uint64_t &fileTime, const char **error) = 0;
  /// A reply that is no scan-state record counts as its first byte, with
  /// value -1.
  virtual bool DevIsScanOn(QNPointDef device, bool &on, int64_t &value, const char **error) = 0;
  virtual bool DevSetScan(QNPointDef device, bool on, const char **error) = 0;
  virtual bool SetAutoMan(QNPointDef point, bool manual, const char **error) = 0;
  virtual bool GetAutoMan(QNPointDef device, BitSpan bits, uint32_t &count, const char **error) = 0;

protected:
  ~BlocksDataIntf() = default;
};

class BlocksIntf : public BlocksDataIntf {
public:
  virtual ~BlocksIntf() = default;
  /// maxFrame becomes the largest image frame the controller accepts.
  virtual bool ImageStart(uint32_t imageSize, uint32_t &maxFrame, const char **error) = 0;
  virtual bool ImageWrite(int32_t frameIndex, const uint8_t *bytes, int32_t size, const char **error) = 0;
  virtual bool ImageComplete(const char **error) = 0;
  virtual bool ImageConfirm(const char **error) = 0;
  virtual ImageInfo *GetImageInfo(const char **error) = 0;
  virtual bool ClearProg(const char **error) = 0;
  /// 0 on failure.
  virtual int32_t GetKelvarConfigVer(const char **error) = 0;
  /// A Modbus transaction on the controller's own bus. The request frame's
  /// address is sent; the address argument is not. Waits at least 5000 ms.
  virtual bool BlocksDoMbTransaction(uint8_t address, const ModbusFrame &request, ModbusFrame &reply,
                                     int32_t timeoutMs, int32_t flag, const char **error) = 0;
  virtual bool ModbusProxyTransaction(const ProxyFrame &request, ProxyFrame &reply, const char **error) = 0;
};

class AppDataIntf {
public:
  virtual ~AppDataIntf() = default;
  virtual bool WriteSplashScreen(const uint8_t *bytes, int32_t size, const char **error) = 0;
  /// A new blob with a copy of the reply, owned by the caller; null on
  /// failure.
  virtual Blob *GetSplashScreenHeader(const char **error) = 0;
  virtual bool ClearSplashScreen(const char **error) = 0;
};

class KelvarIntf : public voConfigIntf,
                   public voStatusIntf,
                   public voDevIDIntf,
                   public voOtaIntf,
                   public voOtaPICIntf,
                   public BlocksIntf,
                   public AppDataIntf {
public:
  /// Takes ownership of the transport (releasing the previous one, null
  /// leaves none) and registers as its receiver. Waits for a running
  /// operation to end.
  virtual void SetTransport(KELVARNet *transport) = 0;
  /// GetEsp32AliveStatus with the short time-out.
  virtual AliveStatus *IsAlive(const char **error) = 0;
};

/// A new interface without a transport; the caller owns it.
KelvarIntf *KelvarIntfFactory();

/// The time-out, in ms, of the last exchange the interface ran (0 before
/// any); for tests and diagnostics.
int32_t KelvarLastTimeoutMs(KelvarIntf *intf);
