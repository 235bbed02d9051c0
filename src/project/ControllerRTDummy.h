// ControllerRTDummy: a run time that does nothing. The operations that only
// report or ask answer success; every other operation answers 101007 "Not
// Implemented Yet". A run time that offers a few operations (a stand-in in a
// test) derives from it and overrides those.
#pragma once

#include "project/ControllerRT.h"

// Each override ignores its arguments and returns a fixed answer, so the class adds no state and
// no call depends on an earlier one. Apart from GetHistSendInfo, which hands its pointers on,
// nothing is written through an out pointer, even when the answer is success, so callers must
// preset whatever they read afterwards. Operations left out here, such as GetHistData and
// DevGetPreconfig, fall through to the ControllerRT base. A pure virtual added to that base must
// be answered here too, or CreateControllerRTDummy can no longer instantiate the class.
class ControllerRTDummy : public ControllerRT {
public:
  // A constant, so neither Disconnect nor SyncDef changes the link state a caller sees.
  int32_t GetLinkState() override { return 1; }
  int32_t GetIdentCode() override { return -1; }
  StatusResult SetPassword(const char *, const char *) override { return kResultNotImplemented; }
  StatusResult SyncDef(ControllerDef &, AsyncProgressMonitor *) override { return kResultNotImplemented; }
  StatusResult SetDef(ControllerDef &, AsyncProgressMonitor *) override { return kResultNotImplemented; }
  StatusResult GetDef(ControllerDef *) override { return kResultNotImplemented; }
  // SyncHostedCommAs calls this with a null progress monitor and traces a result that is an error;
  // the definition is not kept here.
  StatusResult CommSyncDef(const Cord &, CommDef &, AsyncProgressMonitor *) override {
    return kResultNotImplemented;
  }
  StatusResult DevSyncDef(const Cord &, DeviceDef &) override { return kResultNotImplemented; }
  StatusResult Disconnect() override { return kResultOK; }
  // The text is not looked at, so an empty password gets the same answer as any other. SetPassword
  // stores nothing, which leaves no password to compare with.
  StatusResult ValidatePassword(const char *) override { return kResultOK; }
  StatusResult ClearProgram() override { return kResultNotImplemented; }
  StatusResult Reset() override { return kResultNotImplemented; }
  // SetHostedRecording calls SetRecordingRate and then this, and discards both results, so a stub
  // made as a hosted run time gets through that step although neither is implemented.
  StatusResult ResumeRecord() override { return kResultNotImplemented; }
  StatusResult StartRecord(int32_t, int32_t, int32_t, int32_t) override { return kResultNotImplemented; }
  StatusResult StopRecord(int32_t, int32_t, int32_t, int32_t) override { return kResultNotImplemented; }
  StatusResult SetRecordingRate(int32_t, int32_t, int32_t, int32_t, int32_t) override {
    return kResultNotImplemented;
  }
  StatusResult SetRecordingSettings(const std::vector<Cord> &, int32_t, const char *, const char *,
                                    int64_t) override {
    return kResultNotImplemented;
  }
  StatusResult SetCloudHistName(const char *, const char *, int32_t, int32_t, int32_t, int32_t) override {
    return kResultNotImplemented;
  }
  // The list keeps what the caller put in it, so an empty list after this call does not mean that
  // there are no recordings.
  StatusResult GetRecList(std::vector<Cord> *, int64_t *) override { return kResultNotImplemented; }
  StatusResult GetRecInfo(RecInfo *) override { return kResultNotImplemented; }
  StatusResult DevInitUpload(const Cord &, AsyncProgressMonitor *, const HwProgBuf &) override {
    return kResultNotImplemented;
  }
  StatusResult DevChangeAddress(const Cord &, int32_t) override { return kResultNotImplemented; }
  StatusResult DevRefreshNVs(const Cord &, int32_t, int32_t) override { return kResultNotImplemented; }
  StatusResult SetScanMode(const Cord &, int32_t, int32_t, int32_t, int32_t, int32_t) override {
    return kResultNotImplemented;
  }
  StatusResult DevReadRTC(const Cord &, SYSTEMTIME *) override { return kResultNotImplemented; }
  StatusResult DevWriteRTC(const Cord &, SYSTEMTIME) override { return kResultNotImplemented; }
  StatusResult DevGetNpoints(const Cord &, int32_t *) override { return kResultNotImplemented; }
  StatusResult DevInitFlash(const Cord &, AsyncProgressMonitor *, const uint8_t *, int32_t) override {
    return kResultNotImplemented;
  }
  StatusResult FlashStatus(const Cord &, int32_t *) override { return kResultNotImplemented; }
  // No Blob is allocated and the caller's pointer stays as it was; a caller that starts it at null
  // can tell there is nothing to release.
  StatusResult GetFlashLog(const Cord &, Blob **) override { return kResultNotImplemented; }
  StatusResult CancelFlash(const Cord &) override { return kResultNotImplemented; }
  StatusResult CtrlGetStatus(CtrlStatusInfo *) override { return kResultNotImplemented; }
  StatusResult CommGetStatus(const Cord &, uint8_t *) override { return kResultNotImplemented; }
  StatusResult DevGetStatus(const Cord &, bool *) override { return kResultNotImplemented; }
  StatusResult CommMBTransaction(const Cord &, int32_t, const uint8_t *, int32_t, MBResult **, uint8_t,
                                 int32_t) override {
    return kResultNotImplemented;
  }
  StatusResult CommScanIdent(const Cord &, int32_t, DevIdentInfo *) override { return kResultNotImplemented; }
  StatusResult CommSendReset(const Cord &, int32_t) override { return kResultNotImplemented; }
  StatusResult DevRequestScan(const Cord &) override { return kResultOK; }
  StatusResult DevCancelScan(const Cord &) override { return kResultOK; }
  StatusResult DevGetV(const Cord &, float *) override { return kResultNotImplemented; }
  StatusResult DevSetV(const Cord &, float) override { return kResultNotImplemented; }
  // The request is not inspected: an empty list with a null value array gets the same code as a
  // filled one.
  StatusResult DevGetVs(const std::vector<Cord> &, float *) override { return kResultNotImplemented; }
  StatusResult DevGetVsSM(const std::vector<QNPointDef> &, float *) override { return kResultNotImplemented; }
  StatusResult DevGetBulkV(const Cord &, std::vector<int32_t>, int32_t *, float *) override {
    return kResultNotImplemented;
  }
  StatusResult DevSetBulkV(const Cord &, std::vector<int32_t>, int32_t, const float *) override {
    return kResultNotImplemented;
  }
  StatusResult DevSetBlkAutoManV(const Cord &, bool) override { return kResultNotImplemented; }
  StatusResult DevGetBlukAutoManV(const Cord &, int32_t *, std::vector<uint8_t> *) override {
    return kResultNotImplemented;
  }
  // Success comes back with the number unwritten, and null is accepted because the pointer is not
  // dereferenced.
  StatusResult ForceHistSend(int32_t *) override { return kResultOK; }
  // The parameters are named because all four go on to HistSendFinished, whose result is the
  // answer. Four null pointers have to stay acceptable, as the test passes them and expects
  // success.
  StatusResult GetHistSendInfo(int32_t *a, int32_t *b, int32_t *c, int32_t *d) override {
    return HistSendFinished(a, b, c, d);
  }
  StatusResult DevSaveNV(const Cord &) override { return kResultOK; }
  StatusResult DevClearNV(const Cord &) override { return kResultOK; }
  // Success does not mean that the byte or the FILETIME was filled in.
  StatusResult DirtyNV(const Cord &, uint8_t *, FILETIME *) override { return kResultOK; }
  StatusResult Ping() override { return kResultOK; }
};

/// A new stub run time, owned by the caller.
ControllerRT *CreateControllerRTDummy();
