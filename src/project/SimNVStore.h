// SimNVStore: where the simulated devices of one project keep their values.
//
// Each device of a project has a key of its own (DeviceDef::SimNVKey) that
// stays with it through renames of its controller or comm and changes of its
// address; its values file is the record file "SimNV.<store>.<key>" in the
// data folder, <store> naming the project: a digest of the project file's
// path, or a name of its own for a project that has no file yet. A device
// the user adds starts with a new key and so with no values, and no project
// reads another's values, whatever names the two share.
//
// The keys of the saved project's devices are kept beside their files, by
// the names the saved project gives the devices ("SimNV.<store>.map", with a
// digest of the project file it was written for), and given back to the
// devices when that file is opened again: whatever the user did with a
// device and then discarded, the saved device finds the values its own
// plant last wrote, and nothing a discarded device wrote. A map written for
// other bytes than the file holds (a file replaced outside the program) is
// not used: no device then takes another's values.
//
// A save keeps the file and its map in step whatever stops it: before the
// file is replaced the map names the keys of the bytes it is to hold beside
// those of the bytes it holds, so that either opens with its devices'
// values; once the file is in place the map names its keys alone, and only
// then do the files of keys the saved project no longer has go. A save
// under another name takes a copy of the values along. The store's end (the
// project closed, saved or not) drops the files of keys that the map on
// disk, as any program last saved it, no longer names. The store of a
// project without a file goes with its last holder. Keys held elsewhere (a
// cut device waiting to be pasted, SimNVHold) keep their files through all
// of these.
//
// Values files of earlier versions, named by controller, comm and address
// alone (SimNVFileName), are taken up once by the device of those names of
// the first project opened from a file that has no values of its own for it.
#pragma once

#include "base/MsgBase.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

/// A device of the project as the store knows it.
struct SimNVDevice {
  std::string key;
  std::string controller;
  std::string comm;
  int32_t address = 0;
};

class SimNVStore : public MsgBase {
public:
  /// The store of the project file at path, or, for a blank path, a new
  /// store of its own.
  static std::shared_ptr<SimNVStore> ForProject(const char *path);
  ~SimNVStore() override;
  SimNVStore(const SimNVStore &) = delete;
  SimNVStore &operator=(const SimNVStore &) = delete;

  /// Held while a values file is named, read, written or deleted, so that a
  /// save under another name copies whole files and no write goes astray.
  std::mutex &Lock() { return lock_; }
  /// The record-file name of the values of the device with key (the lock
  /// held).
  std::string FileName(const std::string &key) const;

  /// The key the saved project gave the device of these names; "" when none.
  std::string SavedKey(const char *controller, const char *comm, int32_t address) const;
  /// The values file an earlier version kept under the device's names
  /// becomes the device's own, when it has none yet.
  void TakeUpEarlierFile(const SimNVDevice &device);
  /// The project file was opened and its devices took these keys: their
  /// files stay at the store's end as long as no map on disk is for the
  /// file's bytes (the file saved without keys, or by an earlier version).
  void Opened(const std::vector<SimNVDevice> &devices);

  /// The project is about to be saved to the file at path, which is to
  /// hold these bytes: the map of that file's store names the devices' keys
  /// for them beside the keys of the file as it is, and for another file
  /// than the store's the devices' values are copied to its store. False,
  /// with the reason in why, when that could not be done: the file must
  /// then stay as it is.
  bool Saving(const char *path, const uint8_t *bytes, size_t size, const std::vector<SimNVDevice> &devices,
              std::string &why);
  /// The file holds the bytes Saving was told of: the store is that file's,
  /// its map names those bytes' keys alone, and the files of other keys go.
  void Saved();
  /// The file could not be replaced: what Saving made for it goes, and the
  /// file opens as it did.
  void NotSaved();

  /// A new random key.
  static std::string NewKey();
  /// The key a device of a project saved without keys takes: the same for
  /// the same names.
  static std::string KeyOfNames(const char *controller, const char *comm, int32_t address);

private:
  using Names = std::tuple<std::string, std::string, int32_t>;
  /// The keys the map names for the project file's bytes of one digest
  /// (for any bytes when the map is an earlier version's).
  struct MapPart {
    std::string digest;
    bool anyBytes = false;
    std::map<Names, std::string> keys;
  };
  /// What Saving made ready for Saved.
  struct Pending {
    std::string path;
    std::string name;
    MapPart part;
    /// For another file than the store's: the keys whose values go along,
    /// and those copied there already (the others the file's store keeps
    /// for its own project until the file is replaced).
    std::set<std::string> carried, copied;
    /// The map as it was (none when it was not there).
    bool hadMap = false;
    std::string map;
  };

  SimNVStore(std::string name, std::string path);
  /// Deletes the values files Saving copied to the other file's store.
  static void DropCopies(const Pending &pending);
  static std::string NameOfPath(const char *path);
  /// A digest of the file's bytes; "" when it cannot be read.
  static std::string DigestOfFile(const char *path);
  /// The map of the store of that name, part by part; false when there is
  /// none or it is damaged.
  bool ReadMapOf(const std::string &name, std::vector<MapPart> &parts);
  bool WriteMapOf(const std::string &name, const std::vector<MapPart> &parts, std::string &why);
  /// The part the file's bytes open with.
  static const MapPart *PartFor(const std::vector<MapPart> &parts, const std::string &digest);
  /// The keys of the store's files that can be asked for again: those the
  /// map on disk names, and the keys the devices took at the opening when
  /// the map is not for the file's bytes.
  std::set<std::string> KeysOnDisk();
  /// The keys of the devices the saved project has.
  std::set<std::string> SavedKeys() const;
  /// Deletes the store's values files whose keys are not in keep (all when
  /// keep is null), and the map with them when all go. A held key's file
  /// stays in the store of a file, which the key's device may come back to;
  /// no device comes back to a store of no file once it is left.
  void DropFiles(const std::set<std::string> *keep) const { DropFilesOf(name_, keep, !path_.empty()); }
  /// The same for the store of that name.
  static void DropFilesOf(const std::string &name, const std::set<std::string> *keep, bool keepHeld);
  static std::string FileNameOf(const std::string &name, const std::string &key);

  mutable std::mutex lock_;
  std::string name_;
  /// The project file the store belongs to; "" for a store that goes with
  /// its holder.
  std::string path_;
  std::map<Names, std::string> saved_;
  std::unique_ptr<Pending> pending_;
};

/// While one lives, the values files of its keys stay in the store of every
/// project file, whatever a save or a store's end would drop, and a save
/// under another name takes them along: the devices of those keys left
/// their project but may come back with them (a cut on the clipboard,
/// pasted after a save or into the project opened again). Such files go at
/// a later save or store's end once nothing holds them.
class SimNVHold {
public:
  explicit SimNVHold(std::set<std::string> keys);
  ~SimNVHold();
  SimNVHold(const SimNVHold &) = delete;
  SimNVHold &operator=(const SimNVHold &) = delete;

private:
  std::set<std::string> keys_;
};

/// The name of the values file of a simulated device that belongs to no
/// project (and of every one in earlier versions): distinct for every (controller, comm, address), and free of path
/// separators whatever the names hold.
std::string SimNVFileName(const char *controller, const char *comm, int32_t address);
