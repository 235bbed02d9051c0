// HistRecorderRT: the process-wide history recorder that hosted controllers
// record through; application start-up makes it once. Every device run time
// registers a device file and hands it its point values after each good
// scan; every rate seconds the recorder turns the values gathered since the
// last record into one record of {average, minimum, maximum} per point.
//
// The recorder lives in the run-time library; the project reaches it through
// ControllerRTFactories::GetHistRecorder.
#pragma once

#include "base/FileTime.h"

#include <cstdint>
#include <string>

class Blob;
class DevRT;
class HistDeviceCordList;
class HistTimeInterval;
class NameList;
class QNPointDefList;
struct HistDeviceCord;

class HistRecorderRT {
public:
  virtual ~HistRecorderRT() = default;

  /// Registers the device's file (replacing one under the same key) with a
  /// new empty history of the points; owner (may be null) is the device run
  /// time asked to keep the device scanned while recording is not passive.
  /// Answers the registration's number (never 0), for RemoveDevFile.
  virtual uint64_t AddDevFile(DevRT *owner, const HistDeviceCord &key, const QNPointDefList &points,
                              int32_t deviceAddress) = 0;
  /// The device address given at registration; 0 without a file.
  virtual int32_t GetDevFileAddress(const HistDeviceCord &key) = 0;
  /// Ends the registration: drops its file and history unless another
  /// registration has replaced it under the key, and withdraws the scan
  /// request it holds. Every registration ends this way, replaced or not.
  virtual void RemoveDevFile(const HistDeviceCord &key, uint64_t registration) = 0;
  /// Moves the registration, with the history it holds, from its key to
  /// another (its device's comm was renamed): the registration keeps its
  /// number, and the device's values go under the new key from now on.
  /// False, and nothing changes, when the registration is not the one under
  /// from (ended or replaced), when it has an owner, or when another
  /// registration holds the new key.
  virtual bool MoveDevFile(const HistDeviceCord &from, const HistDeviceCord &to, uint64_t registration) = 0;
  /// While the controller's files are held (a reboot or a rebuild of a
  /// controller this program runs), a registration of one of its devices that
  /// ends keeps its history aside, and the next registration under the same
  /// key takes it up instead of an empty one (its next values start a new
  /// segment): the records of the points it still has, matched by name, a
  /// point it did not have without values; with no point left it starts
  /// empty. Holds nest: the last release drops what no registration took up.
  virtual void HoldFiles(const char *controller) = 0;
  virtual void ReleaseFiles(const char *controller) = 0;
  /// Adds one value per point of the device's file to the running
  /// average, minimum and maximum.
  virtual void AddData(const HistDeviceCord &key, const float *values) = 0;
  /// The next values of the device start a new segment.
  virtual void CloseFile(const HistDeviceCord &key) = 0;
  /// (Re)starts recording every rate seconds, the first record one rate
  /// from now. An active start asks every owner to scan its device; a
  /// passive one asks none (requests made before stay until Stop), and
  /// leaves an active recording running as it runs.
  virtual void Start(int32_t rate, uint8_t passive) = 0;
  /// Writes a last record for every file that gathered values and stops;
  /// every scan request the recorder holds is withdrawn.
  virtual void Stop() = 0;
  /// A new blob (owned by the caller) holding the device's history in window
  /// at the sample interval, of the named points (null: all) in the order
  /// asked; window becomes the interval returned. A device without a file
  /// gives the blob of an empty history and leaves window alone; null (window
  /// alone) when the history is too large for one blob.
  virtual Blob *GetHistData(const HistDeviceCord &key, HistTimeInterval &window, int32_t sampleInterval,
                            const NameList *pointNames) = 0;
  /// The bytes of history recorded since t, over all files.
  virtual void GetBytesSince(FILETIME t, int32_t &bytes) = 0;
  /// The span of all recorded history and its total size in bytes.
  virtual void GetRecordingInfo(HistTimeInterval &span, int32_t &bytes) = 0;
  /// The largest of the files' byte counts since t.
  virtual void GetMaxBytesSince(FILETIME t, int32_t &bytes) = 0;
  virtual uint8_t IsRecording() = 0;
  /// A new list (owned by the caller; hold it in a RefHolder) of the devices
  /// of all files, in key order.
  virtual HistDeviceCordList *GetDeviceList() = 0;
  /// The points of all files together.
  virtual int32_t GetPointCount() = 0;
};

/// Holds a controller's device histories in the recorder for its lifetime
/// (HoldFiles); holds nothing without a recorder, which must outlive it.
class HeldHistories {
public:
  HeldHistories(HistRecorderRT *recorder, const char *controller)
      : recorder_(recorder), controller_(controller ? controller : "") {
    if (recorder_)
      recorder_->HoldFiles(controller_.c_str());
  }
  ~HeldHistories() {
    if (recorder_)
      recorder_->ReleaseFiles(controller_.c_str());
  }
  HeldHistories(const HeldHistories &) = delete;
  HeldHistories &operator=(const HeldHistories &) = delete;

private:
  HistRecorderRT *recorder_;
  std::string controller_;
};
