// ControllerRT: the run time of one controller, through which the whole
// program talks to it (hosted by this program, an ESP32 controller over one
// of its links, or a remote network controller). Editors, dialogs, the value
// monitors and the project manager call its operations synchronously on
// their own threads and get a StatusResult back: 101001 with an empty text
// is success, any other code a failure whose text is shown to the user.
//
// Out arguments are pointers the operation fills. Stamp arguments carry the
// expected and the new controller change stamp as four 32-bit halves (a, b:
// the low and high half of the expected stamp; newA, newB those of the new
// one): a run time whose held stamp equals a non-zero expected stamp takes
// the new one, and otherwise keeps its own, so -1 in all four leaves it.
//
// The project holds run times without linking the libraries that make them,
// so this interface depends on the base library and forward declarations
// alone.
#pragma once

#include "base/FileTime.h"
#include "base/StatusResult.h"

#include <cstdint>
#include <vector>

class AsyncProgressMonitor;
class Blob;
class CommDef;
class ControllerDef;
class Cord;
class DeviceDef;
class HwProgBuf;
class MBResult;
class NameList;
struct CtrlStatusInfo;
struct DevIdentInfo;
struct DevPreConfigInfo;
struct QNPointDef;
struct RecInfo;

class ControllerRT {
public:
  virtual ~ControllerRT() = default;

  /// 1 when the controller is reachable (a run time with a connection tells
  /// its state).
  virtual int32_t GetLinkState() = 0;
  /// The identification code last read from the controller, -1 when none.
  virtual int32_t GetIdentCode() = 0;
  /// Sets the controller password when the old one matches.
  virtual StatusResult SetPassword(const char *oldPassword, const char *newPassword) = 0;
  /// Brings the controller in step with the definition.
  virtual StatusResult SyncDef(ControllerDef &controller, AsyncProgressMonitor *progress) = 0;
  /// Stores the definition in the controller.
  virtual StatusResult SetDef(ControllerDef &controller, AsyncProgressMonitor *progress) = 0;
  /// Reads the definition stored in the controller into controller.
  virtual StatusResult GetDef(ControllerDef *controller) = 0;
  /// Rebuilds the comm the Cord addresses from its definition. The hosted
  /// run time takes a Cord that names one of its comms under another name
  /// than the definition's, which none of its comms has, as the comm
  /// renamed; also when one has, if the definition's controller has no comm
  /// under the Cord's name: that one, left from a comm deleted, goes first.
  virtual StatusResult CommSyncDef(const Cord &comm, CommDef &definition, AsyncProgressMonitor *progress) = 0;
  /// Resynchronises one device.
  virtual StatusResult DevSyncDef(const Cord &device, DeviceDef &definition) = 0;
  virtual StatusResult Disconnect() = 0;
  /// Checks a password against the controller password.
  virtual StatusResult ValidatePassword(const char *password) = 0;
  /// Erases the program of the controller's own device.
  virtual StatusResult ClearProgram() = 0;
  /// Stops every comm and empties the run time.
  virtual StatusResult Reset() = 0;
  /// (Re)starts the history recorder at the controller's interval without
  /// switching recording on.
  virtual StatusResult ResumeRecord() = 0;
  virtual StatusResult StartRecord(int32_t a, int32_t b, int32_t newA, int32_t newB) = 0;
  virtual StatusResult StopRecord(int32_t a, int32_t b, int32_t newA, int32_t newB) = 0;
  /// Sets the record rate in seconds; a run time that is recording restarts
  /// the history recorder with the new rate.
  virtual StatusResult SetRecordingRate(int32_t rate, int32_t a, int32_t b, int32_t newA, int32_t newB) = 0;
  /// Sets the controller's recording settings: the recorded devices, the
  /// rate, the two cloud-history texts and the recording list's id.
  virtual StatusResult SetRecordingSettings(const std::vector<Cord> &devices, int32_t rate, const char *name1,
                                            const char *name2, int64_t listId) = 0;
  /// Stores the two cloud-history texts (the account, then the storage
  /// name).
  virtual StatusResult SetCloudHistName(const char *first, const char *second, int32_t a, int32_t b, int32_t newA,
                                        int32_t newB) = 0;
  /// The recorded points (as block Cords) and the recording list's id.
  virtual StatusResult GetRecList(std::vector<Cord> *points, int64_t *listId) = 0;
  virtual StatusResult GetRecInfo(RecInfo *info) = 0;
  /// A device's preconfiguration; the interface's own answer is 101007.
  virtual StatusResult DevGetPreconfig(const Cord &device, DevPreConfigInfo *info) {
    (void)device, (void)info;
    return kResultNotImplemented;
  }
  /// Starts uploading a program image (the run time keeps its own copy);
  /// progress, when given, must live until the upload reports its end.
  virtual StatusResult DevInitUpload(const Cord &device, AsyncProgressMonitor *progress, const HwProgBuf &image) = 0;
  virtual StatusResult DevChangeAddress(const Cord &device, int32_t newAddress) = 0;
  /// Reloads non-volatile values (a remote controller).
  virtual StatusResult DevRefreshNVs(const Cord &device, int32_t a, int32_t b) = 0;
  /// Sets a device's scan mode (0 AUTO, 1 ON, 2 OFF); the stamps are those
  /// of the device's comm.
  virtual StatusResult SetScanMode(const Cord &device, int32_t mode, int32_t a, int32_t b, int32_t newA,
                                   int32_t newB) = 0;
  virtual StatusResult DevReadRTC(const Cord &device, SYSTEMTIME *time) = 0;
  virtual StatusResult DevWriteRTC(const Cord &device, SYSTEMTIME time) = 0;
  /// History point counts of a remote controller: six words.
  virtual StatusResult DevGetNpoints(const Cord &device, int32_t *words) = 0;
  /// The device's history from from to to at dt seconds apart for the named
  /// points: on 101001 *out is a new history blob owned by the caller.
  virtual StatusResult GetHistData(const Cord &device, FILETIME from, FILETIME to, int32_t dt, NameList *names,
                                   Blob **out) {
    (void)device, (void)from, (void)to, (void)dt, (void)names, (void)out;
    return kResultNotImplemented;
  }
  /// Starts flashing firmware (the run time keeps its own copy of the bytes).
  virtual StatusResult DevInitFlash(const Cord &device, AsyncProgressMonitor *progress, const uint8_t *image,
                                    int32_t length) = 0;
  /// The flashing state of a remote controller: five words.
  virtual StatusResult FlashStatus(const Cord &device, int32_t *words) = 0;
  /// The flashing log of a remote controller (a new blob owned by the caller).
  virtual StatusResult GetFlashLog(const Cord &device, Blob **log) = 0;
  virtual StatusResult CancelFlash(const Cord &device) = 0;
  /// Fills the status fields the controller has.
  virtual StatusResult CtrlGetStatus(CtrlStatusInfo *status) = 0;
  /// True in inStep when the comm exists and is in step.
  virtual StatusResult CommGetStatus(const Cord &comm, uint8_t *inStep) = 0;
  /// True in scanning when the device is scanned, not suspended and in step.
  virtual StatusResult DevGetStatus(const Cord &device, bool *scanning) = 0;
  /// A raw Modbus transaction on the comm's transport; *result is a new
  /// result owned by the caller.
  virtual StatusResult CommMBTransaction(const Cord &comm, int32_t address, const uint8_t *request, int32_t length,
                                         MBResult **result, uint8_t expectReply, int32_t timeoutMs) = 0;
  virtual StatusResult CommScanIdent(const Cord &comm, int32_t address, DevIdentInfo *info) = 0;
  virtual StatusResult CommSendReset(const Cord &comm, int32_t address) = 0;
  virtual StatusResult DevRequestScan(const Cord &device) = 0;
  virtual StatusResult DevCancelScan(const Cord &device) = 0;
  /// One live value of the block the Cord addresses.
  virtual StatusResult DevGetV(const Cord &block, float *value) = 0;
  /// Writes one value of the block the Cord addresses.
  virtual StatusResult DevSetV(const Cord &block, float value) = 0;
  /// values[k] for blocks[k]; a value that cannot be read is -1e37, and the
  /// answer is success all the same (a run time shut down answers its
  /// failure, every value -1e37).
  virtual StatusResult DevGetVs(const std::vector<Cord> &blocks, float *values) = 0;
  /// The values of several points, values[k] for points[k] (values holds
  /// points.size() floats), as DevGetVs.
  virtual StatusResult DevGetVsSM(const std::vector<QNPointDef> &points, float *values) = 0;
  /// The values of the device's blocks of the indexes; *count is the number
  /// of indexes. Stops at the first failing block and answers its failure.
  virtual StatusResult DevGetBulkV(const Cord &device, std::vector<int32_t> indexes, int32_t *count,
                                   float *values) = 0;
  /// Writes values[k] to the block of indexes[k]; count is what a run time
  /// that sends the values takes, the others take the number of indexes.
  virtual StatusResult DevSetBulkV(const Cord &device, std::vector<int32_t> indexes, int32_t count,
                                   const float *values) = 0;
  /// Switches a block between automatic and manual.
  virtual StatusResult DevSetBlkAutoManV(const Cord &block, bool manual) = 0;
  /// The automatic/manual flags of the device's blocks, one byte per block.
  virtual StatusResult DevGetBlukAutoManV(const Cord &device, int32_t *count, std::vector<uint8_t> *flags) = 0;
  /// Sends recorded history to the cloud now.
  virtual StatusResult ForceHistSend(int32_t *deviceCount) = 0;
  /// The state of the send ForceHistSend began: the device being sent (a),
  /// a second number (b), the finished flag (c) and the succeeded flag (d).
  /// The progress dialog polls until the finished flag is set.
  virtual StatusResult GetHistSendInfo(int32_t *a, int32_t *b, int32_t *c, int32_t *d) = 0;
  virtual StatusResult DevSaveNV(const Cord &device) = 0;
  /// Writes the kept values of every simulated device this run time runs
  /// that changed since they were last written (a project's Save); nothing
  /// to do for a run time without simulated devices.
  virtual StatusResult SaveSimValues() { return kResultOK; }
  virtual StatusResult DevClearNV(const Cord &device) = 0;
  /// Whether the device's non-volatile values changed since they were
  /// saved, and when.
  virtual StatusResult DirtyNV(const Cord &device, uint8_t *dirty, FILETIME *changed) = 0;
  virtual StatusResult Ping() = 0;
  /// Ends the run time for good. The project calls it as it lets the run
  /// time go (the project closed, the controller removed, its run time made
  /// anew), before it makes a successor: the run time's threads end and what
  /// its devices keep is written then, whoever still holds it, and a run time
  /// that runs threads answers the later calls that would reach its devices,
  /// the recorder or a rebuild with a failure. The interface's own does
  /// nothing: such a run time ends with its last holder.
  virtual void Shutdown() {}
};

/// GetHistSendInfo's answer of a run time whose sends end as they begin (or
/// that has nothing to send): no device, finished and succeeded.
inline StatusResult HistSendFinished(int32_t *a, int32_t *b, int32_t *c, int32_t *d) {
  if (a)
    *a = 0;
  if (b)
    *b = 0;
  if (c)
    *c = 1;
  if (d)
    *d = 1;
  return kResultOK;
}
