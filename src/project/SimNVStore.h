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
// other bytes than the file holds (a save that failed half-way, a file
// replaced outside the program) is not used: no device then takes another's
// values. A save drops the files of keys the saved project no longer has,
// and so does the store's end (the project closed without saving); a save
// under another name takes a copy of the values along. The store of a
// project without a file goes with its last holder.
//
// Values files of earlier versions, named by controller, comm and address
// alone (SimNVFileName), are taken up once by the device of those names of
// the first project opened from a file that has no values of its own for it.
#pragma once

#include "base/MsgBase.h"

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
  /// The project file was opened and its devices took these keys: the
  /// values files of other keys go at the store's end.
  void Opened(const std::vector<SimNVDevice> &devices);

  /// The project was saved to its own file at path: the devices' keys are
  /// kept under their names, for the file's bytes as they are now, and the
  /// files of other keys go. False, with the reason in why, when the keys
  /// could not be written; the map then names no file and is not used.
  bool Saved(const char *path, const std::vector<SimNVDevice> &devices, std::string &why);
  /// The project was saved to the file at path: the store becomes that
  /// file's, the devices' values copied to it first, then as Saved.
  bool SavedAs(const char *path, const std::vector<SimNVDevice> &devices, std::string &why);

  /// A new random key.
  static std::string NewKey();
  /// The key a device of a project saved without keys takes: the same for
  /// the same names.
  static std::string KeyOfNames(const char *controller, const char *comm, int32_t address);

private:
  using Names = std::tuple<std::string, std::string, int32_t>;

  SimNVStore(std::string name, bool ownFile);
  static std::string NameOfPath(const char *path);
  /// A digest of the file's bytes; "" when it cannot be read.
  static std::string DigestOfFile(const char *path);
  /// The map, when it was written for the bytes the file at path holds.
  void ReadMap(const char *path);
  bool WriteMap(const char *path, const std::vector<SimNVDevice> &devices, std::string &why);
  /// The keys of the devices the saved project has.
  std::set<std::string> SavedKeys() const;
  /// Deletes the store's values files whose keys are not in keep (all when
  /// keep is null), and the map with them when all go.
  void DropFiles(const std::set<std::string> *keep) const { DropFilesOf(name_, keep); }
  /// The same for the store of that name.
  static void DropFilesOf(const std::string &name, const std::set<std::string> *keep);
  static std::string FileNameOf(const std::string &name, const std::string &key);

  mutable std::mutex lock_;
  std::string name_;
  /// The store belongs to a project file (else it goes with its holder).
  bool ofFile_ = false;
  std::map<Names, std::string> saved_;
};

/// The name of the values file of a simulated device that belongs to no
/// project (and of every one in earlier versions): distinct for every (controller, comm, address), and free of path
/// separators whatever the names hold.
std::string SimNVFileName(const char *controller, const char *comm, int32_t address);
