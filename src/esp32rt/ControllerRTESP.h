// ControllerRTESP: the run time of an ESP32 controller (Kelvar family)
// reached directly over UDP or through the cloud relay. The controller runs
// its own program and scanning; this side only talks to it. Operations on
// the controller's own device become device-interface commands; operations
// on its child devices (on the controller's external comms) become
// function-70 commands carried through the controller. A thread of its own
// uploads the controller's program image frame by frame.
#pragma once

#include "base/CThread.h"
#include "base/ErrorHandler.h"
#include "esp32rt/EspControllerRT.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class ESPChildDevs;
class ImageMgr;
class KelvarIntf;
class SyncMonitor;
class qnNet;

/// The comm on which a controller's own device sits.
inline constexpr const char *kEspInternalCommName = "InternalComm";
/// The port of the Kelvar service on the cloud relay.
inline constexpr int32_t kEspCloudPort = 10;
/// Link states: before the first attempt, while no attempt succeeded, up.
enum EspLinkState : int32_t { kEspLinkDown = 0, kEspLinkUp = 1, kEspLinkNotTried = 2 };
/// A controller clock on or before this (2018-07-01 00:00:00.172 UTC) is
/// not set.
inline constexpr uint64_t kEspClockSetLimit = 0x01D410CE74567EC0ull;
/// The auto/manual flags a controller reports at most.
inline constexpr uint32_t kEspAutoManFlags = 2048;

class ControllerRTESP : public EspControllerRT, public ErrorHandler, public CThread {
public:
  /// Image-thread states: send frames, start the program, wait for it,
  /// confirm the image.
  enum ImageState : int32_t { kSendFrames = 0, kStartProgram = 1, kWaitProgram = 2, kConfirmImage = 3 };

  /// address: host or IP of a direct link, the controller's relay name with
  /// viaCloud. hasInternalComm: the controller's first device is on
  /// "InternalComm", which routes Cords on its other comms to the child
  /// devices. Nothing is sent before the first operation.
  ControllerRTESP(const char *address, int32_t port, const char *password, bool viaCloud, bool hasInternalComm);
  /// Stops and joins the image thread and the child worker, however long
  /// their current command takes.
  ~ControllerRTESP() override;

  // ControllerRT.
  int32_t GetLinkState() override { return linkState_.load(); }
  int32_t GetIdentCode() override { return identCode_.load(); }
  /// For this run time the two texts are (password, enable text): the
  /// controller's password becomes password, and its flag is set when the
  /// enable text is not blank. Not (old, new) as the interface names them.
  StatusResult SetPassword(const char *password, const char *enableText) override;
  StatusResult SyncDef(ControllerDef &, AsyncProgressMonitor *) override { return kResultNotImplemented; }
  StatusResult SetDef(ControllerDef &, AsyncProgressMonitor *) override { return kResultNotImplemented; }
  StatusResult GetDef(ControllerDef *) override { return kResultNotImplemented; }
  StatusResult CommSyncDef(const Cord &, CommDef &, AsyncProgressMonitor *) override { return kResultNotImplemented; }
  StatusResult DevSyncDef(const Cord &, DeviceDef &) override { return kResultNotImplemented; }
  StatusResult Disconnect() override { return kResultNotImplemented; }
  /// Answers from the link alone: the controller checks its password on
  /// every enciphered request itself.
  StatusResult ValidatePassword(const char *password) override;
  StatusResult ClearProgram() override;
  StatusResult Reset() override;
  StatusResult ResumeRecord() override { return kResultNotImplemented; }
  StatusResult StartRecord(int32_t a, int32_t b, int32_t newA, int32_t newB) override;
  StatusResult StopRecord(int32_t a, int32_t b, int32_t newA, int32_t newB) override;
  StatusResult SetRecordingRate(int32_t, int32_t, int32_t, int32_t, int32_t) override {
    return kResultNotImplemented;
  }
  StatusResult SetRecordingSettings(const std::vector<Cord> &devices, int32_t rate, const char *name1,
                                    const char *name2, int64_t listId) override;
  StatusResult SetCloudHistName(const char *, const char *, int32_t, int32_t, int32_t, int32_t) override {
    return kResultNotImplemented;
  }
  /// A read that fails answers 101005 with the interface's text (a lost link
  /// does not read as "nothing recorded"); listId is left as it is.
  StatusResult GetRecList(std::vector<Cord> *points, int64_t *listId) override;
  StatusResult GetRecInfo(RecInfo *info) override;
  StatusResult DevGetPreconfig(const Cord &device, DevPreConfigInfo *info) override;
  StatusResult DevInitUpload(const Cord &device, AsyncProgressMonitor *progress, const HwProgBuf &image) override;
  StatusResult DevChangeAddress(const Cord &device, int32_t newAddress) override;
  StatusResult DevRefreshNVs(const Cord &, int32_t, int32_t) override { return kResultNotImplemented; }
  StatusResult SetScanMode(const Cord &device, int32_t mode, int32_t a, int32_t b, int32_t newA,
                           int32_t newB) override;
  StatusResult DevReadRTC(const Cord &device, SYSTEMTIME *time) override;
  StatusResult DevWriteRTC(const Cord &device, SYSTEMTIME time) override;
  StatusResult DevGetNpoints(const Cord &, int32_t *) override { return kResultNotImplemented; }
  StatusResult DevInitFlash(const Cord &device, AsyncProgressMonitor *progress, const uint8_t *image,
                            int32_t length) override;
  StatusResult FlashStatus(const Cord &, int32_t *) override { return kResultNotImplemented; }
  StatusResult GetFlashLog(const Cord &, Blob **) override { return kResultNotImplemented; }
  StatusResult CancelFlash(const Cord &) override { return kResultNotImplemented; }
  /// Fills the cloud name only, and answers 101007 after it.
  StatusResult CtrlGetStatus(CtrlStatusInfo *status) override;
  StatusResult CommGetStatus(const Cord &, uint8_t *) override { return kResultNotImplemented; }
  StatusResult DevGetStatus(const Cord &device, bool *scanning) override;
  StatusResult CommMBTransaction(const Cord &comm, int32_t address, const uint8_t *request, int32_t length,
                                 MBResult **result, uint8_t expectReply, int32_t timeoutMs) override;
  StatusResult CommScanIdent(const Cord &comm, int32_t address, DevIdentInfo *info) override;
  StatusResult CommSendReset(const Cord &comm, int32_t address) override;
  StatusResult DevRequestScan(const Cord &) override { return kResultOK; }
  StatusResult DevCancelScan(const Cord &) override { return kResultOK; }
  StatusResult DevGetV(const Cord &block, float *value) override;
  StatusResult DevSetV(const Cord &block, float value) override;
  /// Unlike the interface's promise, a failed read answers 101005 as a
  /// whole (every value then -1e37): callers must check the answer.
  StatusResult DevGetVs(const std::vector<Cord> &blocks, float *values) override;
  StatusResult DevGetVsSM(const std::vector<QNPointDef> &, float *) override { return kResultNotImplemented; }
  StatusResult DevGetBulkV(const Cord &device, std::vector<int32_t> indexes, int32_t *count, float *values) override;
  /// Child devices only; a count above the number of indexes is refused.
  StatusResult DevSetBulkV(const Cord &device, std::vector<int32_t> indexes, int32_t count,
                           const float *values) override;
  StatusResult DevSetBlkAutoManV(const Cord &block, bool manual) override;
  /// At most kEspAutoManFlags flags, one byte each.
  StatusResult DevGetBlukAutoManV(const Cord &device, int32_t *count, std::vector<uint8_t> *flags) override;
  StatusResult ForceHistSend(int32_t *deviceCount) override;
  StatusResult GetHistSendInfo(int32_t *a, int32_t *b, int32_t *c, int32_t *d) override;
  StatusResult DevSaveNV(const Cord &) override { return kResultNotImplemented; }
  StatusResult DevClearNV(const Cord &device) override;
  StatusResult DirtyNV(const Cord &, uint8_t *, FILETIME *) override { return kResultNotSupported; }
  StatusResult Ping() override { return kResultNotImplemented; }

  // ControllerRTBase.
  StatusResult GetCloudHistDataName() override;
  Blob *DevGetHistData(const Cord &device, FILETIME start, FILETIME end, int32_t option, NameList *points) override;

  // ESP operations.
  bool EnsureTransport() override;
  KelvarIntf *GetDevIntf() override { return devIntf_.get(); }
  bool GetAllStatus(AllStatus &out, const char **error) override;
  bool GetAllIdentInfo(AllIdentInfo &out, const char **error) override;
  bool GetDevId(DevIdRecord &out, const char **error) override;
  bool SetDevId(DevIdRecord record, const char **error) override;
  bool GetImageInfo(ImageInfo &out, const char **error) override;
  bool GetRtc(uint64_t &fileTime, const char **error) override;
  bool GetCloudName(char *text, int32_t size, const char **error) override;
  bool GetRecStatus(uint8_t &status, const char **error) override;
  bool GetRecSetting(uint8_t &setting, const char **error) override;
  bool GetEthernet(EthernetConfig &out, const char **error) override;
  bool GetWifi(WifiConfig &out, const char **error) override;
  bool SetEthernet(const EthernetConfig &config, const char **error) override;
  bool SetWifi(const WifiConfig &config, const char **error) override;
  bool GetUdpCloudHostName(HostNameRecord &out, const char **error) override;
  bool GetUdpCloudHistHostName(HostNameRecord &out, const char **error) override;
  bool SetNtpHostName(const HostNameRecord &record, const char **error) override;
  bool SetPellowHostName(const HostNameRecord &record, const char **error) override;
  bool SetUdpCloudHostName(const HostNameRecord &record, const char **error) override;
  bool SetUdpCloudHistHostName(const HostNameRecord &record, const char **error) override;
  bool SetComSettings(const EspComSettings &settings, const char **error) override;
  bool GetComSettings(EspComSettings &out, const char **error) override;
  bool GetDevAddress(int32_t &address, const char **error) override;
  bool SetDevAddress(int32_t address, const char **error) override;
  bool GetClock(char *region, char *zoneName, char *posixRule, int32_t size, uint8_t &flag,
                const char **error) override;
  bool SetClock(const char *region, const char *zoneName, const char *posixRule, uint8_t flag,
                const char **error) override;
  bool GetEmailSettings(char *first, char *second, int32_t size, const char **error) override;
  bool SetEmailSettings(const char *first, const char *second, const char **error) override;
  bool GetPellowHostName(HostNameRecord &out, const char **error) override;
  bool GetPassword(HostNameRecord &out, const char **error) override;
  bool GetNtpHostName(HostNameRecord &out, const char **error) override;
  bool GetLastHistSend(uint64_t &fileTime, const char **error) override;
  const char *GetSplashScreenHeader(const char **error) override;
  bool WriteSplashScreen(const uint8_t *bytes, int32_t size, const char **error) override;
  bool ClearSplashScreen(const char **error) override;
  bool GetBluetoothOn(bool &on, const char **error) override;
  bool SetBluetoothOn(bool on, const char **error) override;

  /// A Cord of a child device: routing is on, its comm is not
  /// "InternalComm" in any letter case, and it addresses below the comm.
  bool IsChildDevice(const Cord &cord) const;
  bool ViaCloud() const { return viaCloud_; }
  /// Whether a transport answered once.
  bool TransportReady() const { return transportReady_.load(); }

  /// One pass of the image thread.
  bool threadloop() override;

protected:
  /// Builds the link's transport and installs it in the device interface
  /// (SetTransport); false with the error text set when it cannot be built.
  /// Runs under the transport lock, one attempt at a time, whenever no
  /// transport answered yet; EnsureTransport then asks the controller
  /// whether it is alive. The network form builds a multi-frame channel over
  /// a local UDP socket or over the cloud relay.
  virtual bool InstallTransport();
  /// Leaves the link state at "not tried" through failed attempts, until the
  /// first success (the forms without a network link). Call it from the
  /// constructor.
  void HoldLinkStateUntilUp() { holdLinkState_ = true; }
  /// Stops the image thread, then takes the transport out of the device
  /// interface, so the next operation builds a new one. A form whose
  /// transport uses something of its own calls this first in its
  /// destructor, before that goes.
  void ReleaseTransport();
  const std::string &Password() const { return password_; }

private:
  /// Stops a running image thread and waits for it.
  void StopImageThread();
  /// Ends the image thread with a failure report.
  bool ImageFailed(const char *text, int32_t a, int32_t b);

  std::unique_ptr<KelvarIntf> devIntf_;
  std::unique_ptr<qnNet> modbusNet_;
  std::unique_ptr<ESPChildDevs> childDevs_;
  std::unique_ptr<ImageMgr> imageMgr_;
  std::unique_ptr<SyncMonitor> stopMonitor_;
  std::string address_;
  int32_t port_ = 0;
  std::string password_;
  bool viaCloud_ = false;
  bool hasInternalComm_ = false;
  /// The monitor of the job last started.
  std::atomic<AsyncProgressMonitor *> uploadProgress_{nullptr};
  /// The monitor of the image thread's upload: a child's job started
  /// meanwhile does not take its reports.
  std::atomic<AsyncProgressMonitor *> imageProgress_{nullptr};
  std::atomic<int32_t> imageState_{kSendFrames};
  int32_t waitCount_ = 0;
  std::atomic<bool> imageThreadRunning_{false};
  std::atomic<bool> transportReady_{false};
  std::atomic<int32_t> linkState_{kEspLinkNotTried};
  bool holdLinkState_ = false;
  std::atomic<int32_t> identCode_{-1};
  /// One transport is built at a time.
  std::mutex transportLock_;
  /// Serialises the starts and stops of the image upload.
  std::mutex uploadLock_;
  struct SplashHeader {
    char name[64] = {};
    bool nameSet = false;
    bool valid = false;
  } splashHeader_;
};

/// Direct: a new run time at host:port, or null.
ControllerRT *ControllerRTESPFactory(const char *host, int32_t port, const char *password, bool hasInternalComm);
/// Through the cloud relay to the controller of that connect name, or null.
ControllerRT *ControllerRTESPFactory2(const char *connectName, int32_t port, const char *password,
                                      bool hasInternalComm);
