// Test helper: a device interface whose every operation fails with "not
// scripted", the base of the scripted stand-ins of the tests, which override
// what they answer.
#pragma once

#include "esp32/KelvarIntf.h"
#include "esp32/KelvarNet.h"

// Answers device calls with a fixed failure and keeps no data of its own, so the outcome never
// depends on earlier calls or on their order. The operations that take an error pointer pass it to
// Unscripted and then return false, a null pointer, zero or an empty list, according to their
// return type. Arguments are ignored and output parameters are left unwritten. SetTransport is the
// exception: it has no way to report an error and disposes of the object it is given. A derived
// class overrides single operations, and those it leaves alone keep failing in this way.
class KelvarIntfStub : public KelvarIntf {
public:
  // The parameters a method does not use are left unnamed, which avoids unused-parameter warnings.
  // Because of override, a signature changed in the interface stops the build here instead of
  // leaving a method that no longer overrides anything.
  bool SetWifi(const WifiConfig &, const char **error) override { return Unscripted(error); }
  bool SetEthernet(const EthernetConfig &, const char **error) override { return Unscripted(error); }
  WifiConfig *GetWifi(const char **error) override {
    // The false returned by Unscripted is dropped because this method returns a pointer. The call
    // is made only to set the error text, and the null below is the failure value, so the caller
    // has nothing to release.
    Unscripted(error);
    return nullptr;
  }
  EthernetConfig *GetEthernet(const char **error) override {
    Unscripted(error);
    return nullptr;
  }
  bool DoFactoryReset(const char **error) override { return Unscripted(error); }
  bool SetRtc(uint64_t, const char **error) override { return Unscripted(error); }
  uint64_t GetRtc(const char **error) override {
    Unscripted(error);
    // Zero is also a valid uint64_t, so the return value alone does not mark the failure. A caller
    // has to pass an error pointer and look at it to tell this from a clock that reads 0.
    return 0;
  }
  HostNameRecord *GetUdpCloudHostName(const char **error) override {
    Unscripted(error);
    return nullptr;
  }
  bool SetUdpCloudHostName(const HostNameRecord &, const char **error) override { return Unscripted(error); }
  HostNameRecord *GetUdpCloudHistHostName(const char **error) override {
    Unscripted(error);
    return nullptr;
  }
  bool SetUdpCloudHistHostName(const HostNameRecord &, const char **error) override { return Unscripted(error); }
  bool SetNtpHostName(const HostNameRecord &, const char **error) override { return Unscripted(error); }
  bool SetPellowHostName(const HostNameRecord &, const char **error) override { return Unscripted(error); }
  HostNameRecord *GetNtpHostName(const char **error) override {
    Unscripted(error);
    return nullptr;
  }
  HostNameRecord *GetPellowHostName(const char **error) override {
    Unscripted(error);
    return nullptr;
  }
  ClockSettings *GetClock(const char **error) override {
    Unscripted(error);
    return nullptr;
  }
  bool SetClock(const ClockSettings &, const char **error) override { return Unscripted(error); }
  EmailSettings *GetEmailSettings(const char **error) override {
    Unscripted(error);
    return nullptr;
  }
  bool SetEmailSettings(const EmailSettings &, const char **error) override { return Unscripted(error); }
  bool SetComSettings(const EspComSettings &, const char **error) override { return Unscripted(error); }
  EspComSettings *GetComSettings(const char **error) override {
    Unscripted(error);
    return nullptr;
  }
  bool SetDevAddress(int32_t, const char **error) override { return Unscripted(error); }
  // The reference is not written on failure. If the caller's variable held 7 before the call, it
  // still holds 7 afterwards, so the result must be checked before the value is used.
  bool GetDevAddress(int32_t &, const char **error) override { return Unscripted(error); }
  bool SetBluetoothOn(bool, const char **error) override { return Unscripted(error); }
  bool GetBluetoothOn(bool &, const char **error) override { return Unscripted(error); }
  bool SetPassword(const HostNameRecord &, const char **error) override { return Unscripted(error); }
  HostNameRecord *GetPassword(const char **error) override {
    Unscripted(error);
    return nullptr;
  }
  bool ClearDefaultWifiConfig(const char **error) override { return Unscripted(error); }
  HeapStatus *GetHeapStatus(const char **error) override {
    Unscripted(error);
    return nullptr;
  }
  LinkStatus *GetWifiLinkStatus(const char **error) override {
    Unscripted(error);
    return nullptr;
  }
  LinkStatus *GetEthernetStatus(const char **error) override {
    Unscripted(error);
    return nullptr;
  }
  FirmwareStatus *GetFactoryStatus(const char **error) override {
    Unscripted(error);
    return nullptr;
  }
  FirmwareStatus *GetApplicationStatus(const char **error) override {
    Unscripted(error);
    return nullptr;
  }
  AliveStatus * GetEsp32AliveStatus(const char **error) override {
    Unscripted(error);
    return nullptr;
  }
  CloudStatus *GetCloudStatus(const char **error) override {
    Unscripted(error);
    return nullptr;
  }
  // Returns an untyped pointer, but fails like the typed getters: the error text is set and the
  // result is null.
  void *StatusReserved(const char **error) override {
    Unscripted(error);
    return nullptr;
  }
  AllStatus *GetAllStatus(const char **error) override {
    Unscripted(error);
    return nullptr;
  }
  AllIdentInfo *GetAllIdentInfo(const char **error) override {
    Unscripted(error);
    return nullptr;
  }
  bool ResetDevice(const char *, const char **error) override { return Unscripted(error); }
  bool FactoryBootloader(const char **error) override { return Unscripted(error); }
  DevIdRecord *GetDevId(const char **error) override {
    Unscripted(error);
    return nullptr;
  }
  bool SetDevId(const DevIdRecord &, const char **error) override { return Unscripted(error); }
  const char *GetCloudName(const char **error) override {
    Unscripted(error);
    // A null pointer, not an empty string, so the result must be tested before it goes to strlen
    // or a std::string constructor.
    return nullptr;
  }
  // No transfer state is kept, so the steps of an update are not tied together: OtaComplete fails
  // in the same way whether or not OtaBegin was called before it. A test of a whole update has to
  // override each step that its path reaches.
  bool OtaBegin(uint32_t, const char **error) override { return Unscripted(error); }
  bool OtaFrameWrite(const uint8_t *, int32_t, const char **error) override { return Unscripted(error); }
  bool OtaComplete(const char **error) override { return Unscripted(error); }
  bool OtaBootFromApp(const char **error) override { return Unscripted(error); }
  bool OtaPicBegin(uint32_t, const char **error) override { return Unscripted(error); }
  bool OtaPicPageWrite(int32_t, const uint8_t *, int32_t, const char **error) override { return Unscripted(error); }
  bool OtaPicComplete(const char **error) override { return Unscripted(error); }
  bool OtaBootPicApp(const char **error) override { return Unscripted(error); }
  bool SetValueIx(QNPointDef, int32_t, float, const char **error) override { return Unscripted(error); }
  bool SetValue(QNPointDef, float, const char **error) override { return Unscripted(error); }
  bool GetValueIx(QNPointDef, int32_t, float &, const char **error) override { return Unscripted(error); }
  bool GetValue(QNPointDef, float &, const char **error) override { return Unscripted(error); }
  // The float buffer is neither read nor filled, so its old contents remain, and neither the
  // length of the index list nor the buffer pointer is checked.
  bool GetNValuesIxs(QNPointDef, const std::vector<int32_t> &, float *, const char **error) override { return Unscripted(error); }
  bool GetNValues(QNPointDef, const NameList *, float *, const char **error) override { return Unscripted(error); }
  bool GetVs(const std::vector<QNPointDef> &, float *, const char **error) override { return Unscripted(error); }
  // The Blob pointer behind the double pointer is not set, not even to null. A caller that
  // examines or frees it after a failure must have initialized it beforehand.
  bool GetHistData(uint64_t, uint64_t, int32_t, QNPointDef, const NameList *, Blob **, const char **error) override { return Unscripted(error); }
  bool ClearNV(const char **error) override { return Unscripted(error); }
  bool StartRecord(const char **error) override { return Unscripted(error); }
  bool StopRecord(const char **error) override { return Unscripted(error); }
  bool GetRecStatus(uint8_t &, const char **error) override { return Unscripted(error); }
  bool GetRecSetting(uint8_t &, const char **error) override { return Unscripted(error); }
  bool DataReserved(QNPointDef, int32_t, const char **error) override { return Unscripted(error); }
  bool GetRecordingSettings(RecordingSettings &, const char **error) override { return Unscripted(error); }
  bool SetRecordingSettings(const RecordingSettings &, const char **error) override { return Unscripted(error); }
  std::vector<QNPointDef> GetRecList(const char **error) override {
    Unscripted(error);
    // An empty vector is also what a device with nothing in its list could return, so only the
    // error text tells the two apart.
    return {};
  }
  bool SetRecList(const std::vector<QNPointDef> &, int64_t, const char **error) override { return Unscripted(error); }
  bool GetRecListId(int64_t &, const char **error) override { return Unscripted(error); }
  bool SendHistoryNow(const char **error) override { return Unscripted(error); }
  bool GetLastHistSend(uint64_t &, const char **error) override { return Unscripted(error); }
  // Both outputs, the flag and the 64-bit value, keep what the caller put in them.
  bool DevIsScanOn(QNPointDef, bool &, int64_t &, const char **error) override { return Unscripted(error); }
  bool DevSetScan(QNPointDef, bool, const char **error) override { return Unscripted(error); }
  bool SetAutoMan(QNPointDef, bool, const char **error) override { return Unscripted(error); }
  bool GetAutoMan(QNPointDef, BitSpan, uint32_t &, const char **error) override { return Unscripted(error); }
  bool ImageStart(uint32_t, uint32_t &, const char **error) override { return Unscripted(error); }
  bool ImageWrite(int32_t, const uint8_t *, int32_t, const char **error) override { return Unscripted(error); }
  bool ImageComplete(const char **error) override { return Unscripted(error); }
  bool ImageConfirm(const char **error) override { return Unscripted(error); }
  ImageInfo *GetImageInfo(const char **error) override {
    Unscripted(error);
    return nullptr;
  }
  bool ClearProg(const char **error) override { return Unscripted(error); }
  int32_t GetKelvarConfigVer(const char **error) override {
    Unscripted(error);
    // As with GetRtc, 0 is an ordinary value of the return type, and the failure shows only in the
    // error text.
    return 0;
  }
  // Fails at once without waiting or touching the reply frame; both trailing integers are ignored.
  bool BlocksDoMbTransaction(uint8_t, const ModbusFrame &, ModbusFrame &, int32_t, int32_t, const char **error) override { return Unscripted(error); }
  bool ModbusProxyTransaction(const ProxyFrame &, ProxyFrame &, const char **error) override { return Unscripted(error); }
  bool WriteSplashScreen(const uint8_t *, int32_t, const char **error) override { return Unscripted(error); }
  Blob *GetSplashScreenHeader(const char **error) override {
    Unscripted(error);
    return nullptr;
  }
  bool ClearSplashScreen(const char **error) override { return Unscripted(error); }
  // Takes ownership and ends the object's life at once, since nothing here would use it or free it
  // later. The pointer must come from new or be null, in which case delete does nothing. The
  // caller must not use the object afterwards or pass it in a second time. An override that keeps
  // the transport takes over the duty to delete it.
  void SetTransport(KELVARNet *transport) override { delete transport; }
  AliveStatus *IsAlive(const char **error) override {
    Unscripted(error);
    return nullptr;
  }

protected:
  /// Fails an operation the test did not script.
  bool Unscripted(const char **error) {
    // A caller that does not want the text may pass null; it then learns of the failure only from
    // the return value. The text is a string literal, which stays valid for the whole run and must
    // not be freed or modified.
    if (error)
      *error = "not scripted";
    return false;
  }
};
