// ProjectMgrImpl: the open project, its look-ups by address, tree
// navigation, unique names, controllers and their run times, and the
// process-wide holder of the open project.
#include "project/ProjectMgr.h"

#include "base/ErrorHandler.h"
#include "base/NameList.h"
#include "base/TextHelpers.h"
#include "base/TextUtils.h"
#include "blocks/FncBlkDef.h"
#include "pages/PageFile.h"
#include "pages/PointItemDef.h"
#include "pages/vPageItemDef.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/ControllerRTFactory.h"
#include "project/HistRecorderRT.h"
#include "project/CordIndex.h"
#include "project/DeviceDef.h"
#include "project/DeviceModels.h"
#include "project/ProjectData.h"
#include "project/ProjectFile.h"
#include "project/SimNVStore.h"
#include "project/ViewerFile.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

RefHolder<ProjectMgr> theProjectMgr;

namespace {
std::mutex &OpenProjectLock() {
  static std::mutex lock;
  return lock;
}
} // namespace

RefHolder<ProjectMgr> HoldOpenProject() {
  std::lock_guard<std::mutex> hold(OpenProjectLock());
  return theProjectMgr;
}

void ReplaceOpenProject(RefHolder<ProjectMgr> project) {
  bool replaced = false;
  {
    std::lock_guard<std::mutex> hold(OpenProjectLock());
    std::swap(theProjectMgr, project);
    replaced = project && project.get() != theProjectMgr.get();
  }
  // The previous one, outside the lock: it is closed, so its plant stops now
  // even while a thread still holds it.
  if (replaced)
    project->StopRunTimes();
  project.reset();
}

namespace {
struct ProjectThread {
  std::mutex lock;
  ProjectThreadPoster poster;
  std::thread::id id;
};
ProjectThread &TheProjectThread() {
  static ProjectThread thread;
  return thread;
}
} // namespace

void SetProjectThreadPoster(ProjectThreadPoster poster) {
  ProjectThread &thread = TheProjectThread();
  std::lock_guard<std::mutex> hold(thread.lock);
  thread.id = poster ? std::this_thread::get_id() : std::thread::id();
  thread.poster = std::move(poster);
}

bool OnProjectThread() {
  ProjectThread &thread = TheProjectThread();
  std::lock_guard<std::mutex> hold(thread.lock);
  return !thread.poster || thread.id == std::this_thread::get_id();
}

bool PostToProjectThread(std::function<void()> work) {
  ProjectThreadPoster poster;
  {
    ProjectThread &thread = TheProjectThread();
    std::lock_guard<std::mutex> hold(thread.lock);
    poster = thread.poster;
  }
  return poster && poster(std::move(work));
}

namespace {

constexpr int kProjectTextSize = 256;
constexpr int kUniqueNameTries = 100;
/// The longest controller name a Cord carries whole.
constexpr size_t kCordNameChars = Cord::kNameSize - 1;
constexpr int32_t kAllBlocksMask = 63;
/// How deep controllers carried on carried controllers' comms are followed.
constexpr int32_t kCarriedRunTimeDepth = 8;
// The changes that can move, add, remove or rename a definition.
constexpr int32_t kTreeChanges = kChangeDefinition | kChangeBlocks | kChangeDeviceList | kChangeCommList;

/// The next value of a run-time map's change, unique in the process.
uint64_t NextRunTimesChange() {
  static std::atomic<uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

using HeldRunTimes = std::vector<RefHolder<ControllerRT>>;

class ProjectMgrImpl final : public ProjectMgr, public ProjectParent, public ErrorHandler {
public:
  ProjectMgrImpl() { InstallControllerDefServices(); }
  ~ProjectMgrImpl() override;

  bool OpenProject(const char *path, int32_t reserved, const char **error) override;
  bool OpenFromMemory(const uint8_t *data, int32_t length, const char **error) override;
  bool LoadFromMemory(const uint8_t *data, int32_t length, const char **error) override;
  void SaveToMemory(uint8_t **data, int32_t *length) override { SaveProjectToMemory(data, length, data_); }
  bool SaveToStream(bStreamPlus *stream) override { return SaveProjectToStream(stream, data_); }
  bool Save(const char **error) override;
  bool SaveAs(const char *path, const char **error) override;
  std::shared_ptr<SimNVStore> GetSimNVStore() override { return simStore_; }
  /// Writes the project file at path with the keys of the devices' values
  /// kept for it; false with the text set, the file and its keys then as
  /// they were.
  bool WriteFile(const char *path, const char **error);
  /// The store of the project file at path (blank: of no file) becomes the
  /// project's; the devices read from the file take the keys it kept for
  /// them (or those of their names) and the files earlier versions kept for
  /// them.
  void TakeSimNVStoreOf(const char *path);
  /// The running simulations write the values they hold, for the project
  /// file at path.
  bool WriteSimValues(const char *path, const char **error);
  /// fn for every device of the project, those of the controllers the
  /// devices carry included, with its key and the names it has now.
  void ForEachSimNVDevice(const std::function<void(DeviceDef &, const SimNVDevice &)> &fn);
  std::vector<SimNVDevice> SimNVDevices();
  const char *GetPath() override { return path_; }
  bool IsChanged() override { return changed_; }

  ControllerDef *GetDefaultController() override;
  QNDef *GetDefByCord(const Cord &cord) override;
  char *GetCordText(char *buffer, int32_t size, const Cord &cord, int32_t firstLevel) override;
  ControllerDef *GetControllerByCord(const Cord &cord) override;
  CommDef *GetCommByCord(const Cord &cord) override;
  DeviceDef *GetDeviceByCord(const Cord &cord) override;
  FncBlkDef *GetBlockByCord(const Cord &cord) override;
  uint8_t GetDefFlag(const Cord &cord) override;
  Cord GetFirstChildCord(const Cord &cord) override;
  Cord GetNextSiblingCord(const Cord &cord) override;

  int32_t ControllerCount() override { return static_cast<int32_t>(data_.Controllers.size()); }
  int32_t FindController(const char *name) override;
  ControllerDef *GetController(int32_t index) override;
  void DeleteController(int32_t index) override;
  int32_t DeleteByCord(const Cord &cord) override;
  ControllerDef *AddController(const RefHolder<ControllerDef> &controller) override;
  void InsertController(const RefHolder<ControllerDef> &controller, int32_t index) override;
  void ReplaceController(int32_t index, const RefHolder<ControllerDef> &controller) override;
  bool IsControllerNameFree(const char *name) override;
  const char *NewControllerName() override { return MakeUniqueName("Controller"); }
  const char *NewControllerNameForModel(int32_t model) override;
  const char *MakeUniqueName(const char *base) override;
  void UpdateRefs(const Cord &from, const Cord &to) override;

  ControllerRT *GetControllerRT(const Cord &cord) override;
  RefHolder<ControllerRT> HoldControllerRT(const char *controllerName) override;
  uint64_t RunTimesChange() override { return runTimesChange_.load(std::memory_order_acquire); }
  void StopRunTimes() override;
  void AddControllerRT(ControllerDef *controller) override;
  void RecreateControllerRT(const Cord &cord) override;

  void SetHomePage(const char *name) override;
  const char *GetHomePage() override { return data_.HomePage; }
  int32_t UserCount() override { return static_cast<int32_t>(data_.Users.size()); }
  UserRec *GetUser(int32_t index) override;
  void AddUser(const char *name, const char *password, const char *homePage) override;
  void DeleteUser(int32_t index) override;
  MutableNameList *GetBlobNames() override;
  Blob *GetBlob(const char *name) override;
  RefHolder<Blob> HoldBlob(const char *name) override;
  void SetBlob(const char *name, Blob *blob) override;
  bool DropBlobIfUnused(const char *name) override;
  bool ReplaceImageItems(const char *oldName, const vImgItemDef &def) override;
  bool ReplaceCustomItemImages(const char *oldName, const vDigitalImgItemDef &def) override;

  int32_t PageCount() override { return static_cast<int32_t>(data_.Pages.size()); }
  int32_t FindPage(const char *name) override;
  PageDef *GetPage(int32_t index) override;
  bool IsPageNameFree(const char *name) override { return FindPage(name) == -1; }
  PageDef *NewPage(const char *name) override;
  void DeletePage(int32_t index) override;
  PageDef *CopyPage(int32_t index, const char *newName) override;
  const char *MakeUniquePageName(char *text) override;
  void RenamePageLinks(const char *oldName, const char *newName) override;
  void CollectLinkedPages(const char *name, MutableNameList *list) override;
  void RefreshPagePoints(const char *startPage) override;

  bool SavePageFile(const char *path, int32_t index, const char **error) override;
  PageDef *ImportPageFile(const char *path, const char **error) override;
  bool SaveViewerFile(const char *path, const char *homePage, uint64_t value, uint8_t flag,
                      const char **error) override;
  bool LoadViewerFile(const char *path, char *homePage, uint64_t *value, uint8_t *flag, const char **error) override;

  // ControllerDefParent
  void ControllerDefChanged(int32_t flags) override {
    changed_ = true;
    if (flags & kTreeChanges)
      index_.MarkStale();
  }
  void GetControllerCord(Cord &out, ControllerDef *controller, const DefStamps &stamps) override;
  // PageDefParent
  void PageDefChanged() override { changed_ = true; }

private:
  /// Loads through load with the previous project kept for a failure.
  bool Load(const std::function<bool(ProjectData &, const char **)> &load, const char *what, const char *path,
            const char **error);
  /// A maker of run times that finds the parents of new ones in the map.
  ControllerRTMaker RunTimeMaker();
  /// A new run time for the controller stored under name; answers the one
  /// it replaced there.
  RefHolder<ControllerRT> StoreRunTime(ControllerRTMaker &maker, const char *name, ControllerDef &controller);
  /// StoreRunTime in a batch of its own; the run times of the controllers
  /// carried on the controller's comms are made again with it, since they
  /// reach their devices through it or share it. The run times replaced are
  /// shut down before any is made.
  void StoreRunTime(const char *name, ControllerDef &controller);
  /// Every controller that a device on the carrier's comms carries and that
  /// has an entry, and so on below it, in the order they are made again.
  void CollectCarriedWithEntries(ControllerDef &carrier, int32_t depth, std::vector<ControllerDef *> &out);
  /// Shuts down the run times held under the names that the map holds under
  /// no other name, and answers them.
  HeldRunTimes ShutDownReplaced(const std::vector<std::string> &names);
  /// Lets go of run times taken off the map: those it no longer holds under
  /// any name are shut down first, unless they are among ended.
  void LetGoOf(HeldRunTimes &taken, const HeldRunTimes &ended = {});
  void CreateRunTimes();
  /// The names of the controllers that the comm's devices (or the one at
  /// deviceIndex when it is not negative) carry.
  static void AddCarriedNames(CommDef &comm, int32_t deviceIndex, std::vector<std::string> &names);
  /// Takes off the map the run times of those names that no longer name a
  /// controller.
  void DropRunTimesOfGone(const std::vector<std::string> &names, HeldRunTimes &taken);
  /// Children that leave the project stop calling it.
  void Disown(ProjectData &data);
  void Append(char *buffer, int32_t size, const Cord &cord, int32_t firstLevel);
  /// Some image item or custom digital item shows the image.
  bool IsImageShown(const char *name) const;
  /// fn for every item of every page.
  void ForEachItem(const std::function<void(PageItemDef &)> &fn) const;
  /// Sets the last error to text; error (when given) points at it; false.
  bool Report(const char *text, const char **error);

  char path_[kProjectTextSize] = {};
  bool changed_ = false;
  ProjectData data_;
  // Look-ups by address; stale after any change of the tree this object
  // makes or hears of.
  CordIndex index_;
  std::map<std::string, RefHolder<ControllerRT>> runTimes_;
  // Taken by every change of runTimes_ and data_.Images and by the holders
  // handed to other threads; recursive, as a load runs the run-time factory
  // while it holds it.
  std::recursive_mutex shareLock_;
  /// Whether the map has an entry (perhaps empty) under the name.
  bool HoldsRunTimeEntry(const char *name);
  /// Removes the name's run time from the map and hands it back (empty when none).
  RefHolder<ControllerRT> TakeRunTime(const char *name);
  std::atomic<uint64_t> runTimesChange_{NextRunTimesChange()};
  void MarkRunTimesChanged() { runTimesChange_.store(NextRunTimesChange(), std::memory_order_release); }
  char uniqueName_[kProjectTextSize] = {};
  char uniquePageName_[kProjectTextSize] = {};
  std::shared_ptr<SimNVStore> simStore_ = SimNVStore::ForProject(nullptr);
};

ProjectMgrImpl::~ProjectMgrImpl() {
  StopRunTimes();
  std::lock_guard<std::recursive_mutex> share(shareLock_);
  Disown(data_);
  data_.Clear();
  ReleaseUnusedOwnerControllers();
}

void ProjectMgrImpl::Disown(ProjectData &data) {
  for (const auto &controller : data.Controllers) {
    if (controller->GetParent() == this)
      controller->SetParent(nullptr);
    for (int32_t c = 0; c < controller->CommCount(); ++c) {
      CommDef *comm = controller->GetComm(c);
      for (int32_t d = 0; d < comm->DeviceCount(); ++d)
        if (DeviceDef *device = comm->GetDevice(d))
          if (ControllerDef *owner = device->GetOwnerController(); owner && owner->GetParent() == this)
            owner->SetParent(nullptr);
    }
  }
}

// ------------------------------------------------------------ open and save

bool ProjectMgrImpl::Load(const std::function<bool(ProjectData &, const char **)> &load, const char *what,
                          const char *path, const char **error) {
  std::lock_guard<std::recursive_mutex> share(shareLock_);
  ProjectData saved = data_;
  const bool savedChanged = changed_;
  // Whatever happens below, the tree the index saw is gone or changing.
  index_.MarkStale();
  data_.Clear();
  // The project read holds no change of the user's: only its readers mark
  // one (an older file brought up to date). The replaced project's changes
  // were saved or declined before it went.
  changed_ = false;
  const char *reason = "";
  if (!load(data_, &reason)) {
    if (path)
      SetError("Error: %s, %s %s.", reason, what, path);
    else
      SetError("Error: %s, %s", reason, what);
    if (error)
      *error = ErrorText();
    Disown(data_);
    data_ = saved;
    index_.MarkStale();
    changed_ = savedChanged;
    saved = ProjectData();
    ReleaseUnusedOwnerControllers();
    return false;
  }
  Disown(saved);
  saved = ProjectData();
  ReleaseUnusedOwnerControllers();
  return true;
}

bool ProjectMgrImpl::OpenProject(const char *path, int32_t, const char **error) {
  const bool ok = Load(
      [&](ProjectData &data, const char **reason) { return LoadProjectFromFile(path, data, this, reason); },
      "Loading Project file", path ? path : "", error);
  if (ok) {
    SafeStrCopy(path_, path, kProjectTextSize);
    TakeSimNVStoreOf(path_);
    CreateRunTimes();
  }
  return ok;
}

bool ProjectMgrImpl::LoadFromMemory(const uint8_t *data, int32_t length, const char **error) {
  const bool ok = Load(
      [&](ProjectData &target, const char **reason) {
        return LoadProjectFromMemory(data, length, target, this, reason);
      },
      "Project file", nullptr, error);
  if (ok) {
    path_[0] = 0;
    TakeSimNVStoreOf(nullptr);
    // The run times of the replaced controllers go with them; every
    // controller loaded gets its own.
    CreateRunTimes();
  }
  return ok;
}

bool ProjectMgrImpl::OpenFromMemory(const uint8_t *data, int32_t length, const char **error) {
  return LoadFromMemory(data, length, error);
}

// The keys are kept for the file's new bytes before they replace the old
// ones, and the files of keys it no longer names go only once they are in
// place: whatever stops the save, the file on disk finds its devices'
// values.
bool ProjectMgrImpl::WriteFile(const char *path, const char **error) {
  const char *what = "";
  std::string why;
  const std::vector<SimNVDevice> devices = SimNVDevices();
  std::string unkept;
  bool kept = true;
  auto keepKeys = [&](const uint8_t *bytes, size_t size) {
    kept = simStore_->Saving(path, bytes, size, devices, unkept);
    return kept;
  };
  // A failed save leaves the previous file as it was and the project changed;
  // its text names the file and the system's reason.
  if (!SaveProjectToFile(path, data_, &what, &why, keepKeys)) {
    if (!kept)
      return FailOut(error, "Error: %s, Saving the simulated values of Project file %s.", unkept.c_str(), path);
    simStore_->NotSaved();
    return why.empty() ? FailOut(error, "Error: %s, Saving Project file %s.", what, path)
                       : FailOut(error, "Error: %s, Saving Project file %s (%s).", what, path, why.c_str());
  }
  simStore_->Saved();
  changed_ = false;
  return true;
}

// What the simulated devices hold is written first: what the user saw when
// saving is what the project opens with.
bool ProjectMgrImpl::Save(const char **error) { return WriteSimValues(path_, error) && WriteFile(path_, error); }

bool ProjectMgrImpl::WriteSimValues(const char *path, const char **error) {
  HeldRunTimes held;
  {
    std::lock_guard<std::recursive_mutex> share(shareLock_);
    for (const auto &[name, runTime] : runTimes_)
      if (runTime)
        held.push_back(runTime);
  }
  for (const RefHolder<ControllerRT> &runTime : held)
    if (const StatusResult written = runTime->SaveSimValues(); written.IsError())
      return FailOut(error, "Error: %s, Saving the simulated values of Project file %s.", written.text, path);
  return true;
}

bool ProjectMgrImpl::Report(const char *text, const char **error) {
  SetError("%s", text ? text : "");
  if (error)
    *error = ErrorText();
  return false;
}

// The simulated devices' values go along, and stay with the file left.
bool ProjectMgrImpl::SaveAs(const char *path, const char **error) {
  // The project takes the new name only once its file is written there: after
  // a failed Save As the next Save still writes the project's own file.
  if (!WriteSimValues(path, error) || !WriteFile(path, error))
    return false;
  SafeStrCopy(path_, path, kProjectTextSize);
  return true;
}

void ProjectMgrImpl::TakeSimNVStoreOf(const char *path) {
  simStore_ = SimNVStore::ForProject(path);
  if (IsBlankText(path))
    return;
  std::vector<std::pair<DeviceDef *, SimNVDevice>> devices;
  ForEachSimNVDevice([&devices](DeviceDef &device, const SimNVDevice &names) { devices.emplace_back(&device, names); });
  std::set<std::string> taken;
  for (auto &[device, names] : devices) {
    names.key = simStore_->SavedKey(names.controller.c_str(), names.comm.c_str(), names.address);
    if (!names.key.empty())
      taken.insert(names.key);
  }
  for (auto &[device, names] : devices) {
    if (names.key.empty()) {
      // No key kept for it (a file saved before there were keys, or by
      // another program): the key of its names, so that it finds its values
      // again however often the file is opened and left unsaved.
      names.key = SimNVStore::KeyOfNames(names.controller.c_str(), names.comm.c_str(), names.address);
      if (!taken.insert(names.key).second)
        names.key = SimNVStore::NewKey();
      simStore_->TakeUpEarlierFile(names);
    }
    device->SetSimNVKey(names.key);
  }
  simStore_->Opened(SimNVDevices());
}

void ProjectMgrImpl::ForEachSimNVDevice(const std::function<void(DeviceDef &, const SimNVDevice &)> &fn) {
  std::set<ControllerDef *> seen;
  std::function<void(ControllerDef &)> walk = [&](ControllerDef &controller) {
    if (!seen.insert(&controller).second)
      return;
    for (int32_t c = 0; c < controller.CommCount(); ++c) {
      CommDef *comm = controller.GetComm(c);
      for (int32_t d = 0; comm && d < comm->DeviceCount(); ++d) {
        DeviceDef *device = comm->GetDevice(d);
        if (!device)
          continue;
        fn(*device, SimNVDevice{device->SimNVKey(), controller.GetName(), comm->GetName(), device->GetAddress()});
        if (ControllerDef *owner = device->GetOwnerController())
          walk(*owner);
      }
    }
  };
  for (const auto &controller : data_.Controllers)
    walk(*controller);
}

std::vector<SimNVDevice> ProjectMgrImpl::SimNVDevices() {
  std::vector<SimNVDevice> devices;
  ForEachSimNVDevice([&devices](DeviceDef &, const SimNVDevice &names) { devices.push_back(names); });
  return devices;
}

// ------------------------------------------------------------ look-ups

ControllerDef *ProjectMgrImpl::GetDefaultController() {
  const int32_t index = FindController(kDefaultControllerName);
  if (index >= 0)
    return GetController(index);
  return AddController(CreateControllerDef(kControllerHosted, true, kDefaultControllerName));
}

QNDef *ProjectMgrImpl::GetDefByCord(const Cord &cord) {
  switch (cord.GetLevel()) {
  case kDefController:
    return GetControllerByCord(cord);
  case kDefComm:
    return GetCommByCord(cord);
  case kDefDevice:
    return GetDeviceByCord(cord);
  case kDefBlock:
    return GetBlockByCord(cord);
  default:
    return nullptr;
  }
}

ControllerDef *ProjectMgrImpl::GetControllerByCord(const Cord &cord) {
  bool known = false;
  if (ControllerDef *def = index_.Controller(cord, data_.Controllers, known); known)
    return def;
  const char *name = cord.GetControllerName();
  const int32_t index = FindController(name);
  if (index >= 0)
    return GetController(index);
  for (const auto &controller : data_.Controllers)
    for (int32_t c = 0; c < controller->CommCount(); ++c) {
      CommDef *comm = controller->GetComm(c);
      for (int32_t d = 0; d < comm->DeviceCount(); ++d)
        if (DeviceDef *device = comm->GetDevice(d))
          if (ControllerDef *owner = device->GetOwnerController(); owner && std::strcmp(owner->GetName(), name) == 0)
            return owner;
    }
  return nullptr;
}

CommDef *ProjectMgrImpl::GetCommByCord(const Cord &cord) {
  bool known = false;
  if (CommDef *def = index_.Comm(cord, data_.Controllers, known); known)
    return def;
  ControllerDef *controller = GetControllerByCord(cord);
  return controller ? controller->FindComm(cord.GetCommName()) : nullptr;
}

DeviceDef *ProjectMgrImpl::GetDeviceByCord(const Cord &cord) {
  bool known = false;
  if (DeviceDef *def = index_.Device(cord, data_.Controllers, known); known)
    return def;
  CommDef *comm = GetCommByCord(cord);
  return comm ? comm->GetDevice(comm->FindDeviceIndex(cord.GetDevAddr())) : nullptr;
}

FncBlkDef *ProjectMgrImpl::GetBlockByCord(const Cord &cord) {
  bool known = false;
  if (FncBlkDef *def = index_.Block(cord, data_.Controllers, known); known)
    return def;
  DeviceDef *device = GetDeviceByCord(cord);
  return device ? device->FindBlock(cord.GetBlockName()).get() : nullptr;
}

uint8_t ProjectMgrImpl::GetDefFlag(const Cord &cord) {
  const QNDef *def = GetDefByCord(cord);
  return def ? def->GetFlag() : 0;
}

char *ProjectMgrImpl::GetCordText(char *buffer, int32_t size, const Cord &cord, int32_t firstLevel) {
  if (!buffer || size <= 0)
    return buffer;
  buffer[0] = 0;
  // An address from outside may carry any level; only the tree's levels have a path.
  if (cord.GetLevel() < kDefNone || cord.GetLevel() > kDefBlock)
    return buffer;
  Append(buffer, size, cord, firstLevel < kDefController ? kDefController : firstLevel);
  return buffer;
}

void ProjectMgrImpl::Append(char *buffer, int32_t size, const Cord &cord, int32_t firstLevel) {
  const int32_t level = cord.GetLevel();
  if (firstLevel < level) {
    Append(buffer, size, cord.Parent(), firstLevel);
    StrAppend(buffer, ".", size);
  }
  const char *text = nullptr;
  if (level == kDefDevice) {
    if (DeviceDef *device = GetDeviceByCord(cord))
      text = device->CordText(cord);
  } else if (QNDef *def = GetDefByCord(cord)) {
    text = def->GetName();
  }
  StrAppend(buffer, text ? text : cord.ToText(), size);
}

// ------------------------------------------------------------ tree

Cord ProjectMgrImpl::GetFirstChildCord(const Cord &cord) {
  Cord out;
  switch (cord.GetLevel()) {
  case kDefNone:
    if (ControllerDef *controller = GetController(0))
      controller->GetControllerCord(out);
    break;
  case kDefController:
    if (ControllerDef *controller = GetControllerByCord(cord))
      if (CommDef *comm = controller->GetComm(0))
        comm->GetCommCord(out);
    break;
  case kDefComm:
    if (CommDef *comm = GetCommByCord(cord))
      if (DeviceDef *device = comm->GetDevice(0))
        device->GetDeviceCord(out);
    break;
  case kDefDevice:
    if (DeviceDef *device = GetDeviceByCord(cord); device && device->BlockCount(kAllBlocksMask) > 0)
      device->GetBlockCord(out, 0);
    break;
  default:
    break;
  }
  return out;
}

// The index after `index` of the first element whose key no earlier element
// has, -1 when none. Siblings are found by name or address, and a damaged
// file may hold two of one key: the later one cannot be addressed, and
// skipping it keeps every walk of the tree finite.
int32_t NextDistinct(int32_t count, int32_t index, const std::function<bool(int32_t, int32_t)> &sameKey) {
  if (index < 0)
    return -1;
  for (int32_t next = index + 1; next < count; ++next) {
    bool seen = false;
    for (int32_t earlier = 0; earlier < next && !seen; ++earlier)
      seen = sameKey(earlier, next);
    if (!seen)
      return next;
  }
  return -1;
}

Cord ProjectMgrImpl::GetNextSiblingCord(const Cord &cord) {
  Cord out;
  switch (cord.GetLevel()) {
  case kDefController: {
    const int32_t next = NextDistinct(ControllerCount(), FindController(cord.GetControllerName()), [&](int32_t a, int32_t b) {
      return std::strcmp(GetController(a)->GetName(), GetController(b)->GetName()) == 0;
    });
    if (ControllerDef *controller = GetController(next))
      controller->GetControllerCord(out);
    break;
  }
  case kDefComm:
    if (ControllerDef *controller = GetControllerByCord(cord)) {
      const int32_t next = NextDistinct(controller->CommCount(), controller->FindCommIndex(cord.GetCommName()),
                                        [&](int32_t a, int32_t b) {
                                          return std::strcmp(controller->GetComm(a)->GetName(),
                                                             controller->GetComm(b)->GetName()) == 0;
                                        });
      if (CommDef *comm = controller->GetComm(next))
        comm->GetCommCord(out);
    }
    break;
  case kDefDevice:
    if (CommDef *comm = GetCommByCord(cord)) {
      const int32_t next = NextDistinct(comm->DeviceCount(), comm->FindDeviceIndex(cord.GetDevAddr()),
                                        [&](int32_t a, int32_t b) {
                                          return comm->GetDevice(a)->GetAddress() == comm->GetDevice(b)->GetAddress();
                                        });
      if (DeviceDef *device = comm->GetDevice(next))
        device->GetDeviceCord(out);
    }
    break;
  default:
    break;
  }
  return out;
}

// ------------------------------------------------------------ controllers

int32_t ProjectMgrImpl::FindController(const char *name) {
  if (!name)
    return -1;
  for (size_t i = 0; i < data_.Controllers.size(); ++i)
    if (std::strcmp(data_.Controllers[i]->GetName(), name) == 0)
      return static_cast<int32_t>(i);
  return -1;
}

ControllerDef *ProjectMgrImpl::GetController(int32_t index) {
  if (index < 0 || index >= ControllerCount())
    return nullptr;
  return data_.Controllers[static_cast<size_t>(index)].get();
}

void ProjectMgrImpl::DeleteController(int32_t index) {
  if (index < 0 || index >= ControllerCount())
    return;
  changed_ = true;
  RefHolder<ControllerDef> gone = data_.Controllers[static_cast<size_t>(index)];
  HeldRunTimes taken{TakeRunTime(gone->GetName())}; // let go of last
  std::vector<std::string> carried;
  for (int32_t c = 0; c < gone->CommCount(); ++c)
    AddCarriedNames(*gone->GetComm(c), -1, carried);
  data_.Controllers.erase(data_.Controllers.begin() + index);
  index_.MarkStale();
  if (gone->GetParent() == this)
    gone->SetParent(nullptr);
  gone.reset();
  ReleaseUnusedOwnerControllers();
  DropRunTimesOfGone(carried, taken);
  LetGoOf(taken);
}

void ProjectMgrImpl::AddCarriedNames(CommDef &comm, int32_t deviceIndex, std::vector<std::string> &names) {
  for (int32_t d = 0; d < comm.DeviceCount(); ++d)
    if (DeviceDef *device = comm.GetDevice(d); device && (deviceIndex < 0 || d == deviceIndex))
      if (ControllerDef *owner = device->GetOwnerController())
        names.emplace_back(owner->GetName());
}

void ProjectMgrImpl::DropRunTimesOfGone(const std::vector<std::string> &names, HeldRunTimes &taken) {
  // A controller a device carries leaves the project with the device; its
  // run time goes with it unless the name is still in the project.
  for (const std::string &name : names)
    if (IsControllerNameFree(name.c_str()))
      taken.push_back(TakeRunTime(name.c_str()));
}

int32_t ProjectMgrImpl::DeleteByCord(const Cord &cord) {
  switch (cord.GetLevel()) {
  case kDefController: {
    const int32_t index = FindController(cord.GetControllerName());
    if (index < 0)
      return 0;
    DeleteController(index);
    return kDefController;
  }
  case kDefComm: {
    ControllerDef *controller = GetControllerByCord(cord);
    const int32_t index = controller ? controller->FindCommIndex(cord.GetCommName()) : -1;
    if (index < 0)
      return 0;
    std::vector<std::string> carried;
    AddCarriedNames(*controller->GetComm(index), -1, carried);
    DropDeletedCommSimulation(*this, *controller, *controller->GetComm(index));
    controller->RemoveComm(index);
    index_.MarkStale();
    ReleaseUnusedOwnerControllers();
    HeldRunTimes taken;
    DropRunTimesOfGone(carried, taken);
    LetGoOf(taken);
    return kDefComm;
  }
  case kDefDevice: {
    CommDef *comm = GetCommByCord(cord);
    const int32_t index = comm ? comm->FindDeviceIndex(cord.GetDevAddr()) : -1;
    if (index < 0)
      return 0;
    std::vector<std::string> carried;
    AddCarriedNames(*comm, index, carried);
    comm->RemoveDevice(index);
    index_.MarkStale();
    if (ControllerDef *controller = GetControllerByCord(cord))
      DropDeletedSimulation(*this, *controller, *comm);
    ReleaseUnusedOwnerControllers();
    HeldRunTimes taken;
    DropRunTimesOfGone(carried, taken);
    LetGoOf(taken);
    return kDefDevice;
  }
  default:
    return 0;
  }
}

ControllerRTMaker ProjectMgrImpl::RunTimeMaker() {
  return ControllerRTMaker([this](const char *name) {
    const auto entry = runTimes_.find(name ? name : "");
    return entry == runTimes_.end() ? RefHolder<ControllerRT>() : entry->second;
  });
}

RefHolder<ControllerRT> ProjectMgrImpl::StoreRunTime(ControllerRTMaker &maker, const char *name,
                                                     ControllerDef &controller) {
  // A controller a device carries runs for the project too: its simulated
  // devices keep their values in the project's store.
  if (!controller.GetParent())
    controller.SetParent(this);
  RefHolder<ControllerRT> runTime = maker.Make(controller);
  std::lock_guard<std::recursive_mutex> share(shareLock_);
  std::swap(runTimes_[name], runTime);
  MarkRunTimesChanged();
  return runTime;
}

void ProjectMgrImpl::StoreRunTime(const char *name, ControllerDef &controller) {
  std::vector<ControllerDef *> carried;
  CollectCarriedWithEntries(controller, kCarriedRunTimeDepth, carried);
  // The run times replaced end before their successors are made: a
  // simulated device made anew reads the values file its predecessor writes
  // as it ends.
  std::vector<std::string> names{name};
  for (ControllerDef *owner : carried)
    names.emplace_back(owner->GetName());
  // Held to the batch's end, so that none is shut down twice.
  const HeldRunTimes ended = ShutDownReplaced(names);
  ControllerRTMaker maker = RunTimeMaker();
  HeldRunTimes replaced{StoreRunTime(maker, name, controller)};
  for (ControllerDef *owner : carried)
    replaced.push_back(StoreRunTime(maker, owner->GetName(), *owner));
  LetGoOf(replaced, ended);
}

void ProjectMgrImpl::CollectCarriedWithEntries(ControllerDef &carrier, int32_t depth,
                                               std::vector<ControllerDef *> &out) {
  if (depth <= 0)
    return;
  for (int32_t c = 0; c < carrier.CommCount(); ++c) {
    CommDef *comm = carrier.GetComm(c);
    for (int32_t d = 0; comm && d < comm->DeviceCount(); ++d) {
      DeviceDef *device = comm->GetDevice(d);
      ControllerDef *owner = device ? device->GetOwnerController() : nullptr;
      // An ESP32 controller's own device on its own comm stands for itself.
      if (!owner || owner == &carrier || !HoldsRunTimeEntry(owner->GetName()))
        continue;
      out.push_back(owner);
      CollectCarriedWithEntries(*owner, depth - 1, out);
    }
  }
}

ControllerDef *ProjectMgrImpl::AddController(const RefHolder<ControllerDef> &controller) {
  if (!controller)
    return nullptr;
  controller->SetParent(this);
  StoreRunTime(controller->GetName(), *controller);
  data_.Controllers.push_back(controller);
  index_.MarkStale();
  // A controller added is the user's work: leaving asks before it goes.
  changed_ = true;
  return controller.get();
}

void ProjectMgrImpl::InsertController(const RefHolder<ControllerDef> &controller, int32_t index) {
  if (!controller)
    return;
  controller->SetParent(this);
  StoreRunTime(controller->GetName(), *controller);
  if (index >= 0 && index <= ControllerCount()) {
    data_.Controllers.insert(data_.Controllers.begin() + index, controller);
    index_.MarkStale();
    changed_ = true;
  }
}

// The histories are held while the run time ends and its successor is made,
// as for a reboot.
void ProjectMgrImpl::ReplaceController(int32_t index, const RefHolder<ControllerDef> &controller) {
  if (index < 0 || index >= ControllerCount() || !controller)
    return;
  const ControllerRTFactories &table = GetControllerRTFactories();
  const HeldHistories held(table.GetHistRecorder ? table.GetHistRecorder() : nullptr,
                           data_.Controllers[static_cast<size_t>(index)]->GetName());
  DeleteController(index);
  InsertController(controller, index);
}

bool ProjectMgrImpl::IsControllerNameFree(const char *name) {
  // A name is taken by a controller or by a controller a device carries.
  if (FindController(name) >= 0)
    return false;
  for (const auto &controller : data_.Controllers)
    for (int32_t c = 0; c < controller->CommCount(); ++c) {
      CommDef *comm = controller->GetComm(c);
      for (int32_t d = 0; d < comm->DeviceCount(); ++d)
        if (DeviceDef *device = comm->GetDevice(d))
          if (ControllerDef *owner = device->GetOwnerController();
              owner && name && std::strcmp(owner->GetName(), name) == 0)
            return false;
    }
  return true;
}

const char *ProjectMgrImpl::NewControllerNameForModel(int32_t model) {
  switch (model) {
  case kModelSaberE:
    return MakeUniqueName("SaberE");
  case 27:
  case kModelMarloE:
    return MakeUniqueName(DeviceModelName(model));
  case 28:
  case 29:
    return MakeUniqueName("HarrowE");
  default:
    return MakeUniqueName("ESP Saber");
  }
}

/// name cut to what a Cord carries, so that a look-up by the Cord finds the
/// controller of that name; a trailing number (with a "_" before it) stays
/// whole and the text before it is shortened instead.
std::string FitToCord(std::string name) {
  if (name.size() <= kCordNameChars)
    return name;
  const size_t lastOther = name.find_last_not_of("0123456789");
  size_t number = lastOther == std::string::npos ? 0 : lastOther + 1;
  if (number == name.size())
    return name.substr(0, kCordNameChars);
  if (number > 0 && name[number - 1] == '_')
    --number;
  const size_t suffix = name.size() - number;
  if (suffix >= kCordNameChars)
    return name.substr(name.size() - kCordNameChars);
  return name.substr(0, kCordNameChars - suffix) + name.substr(number);
}

const char *ProjectMgrImpl::MakeUniqueName(const char *base) {
  std::string candidate = FitToCord(base ? base : "");
  for (int i = 0; i < kUniqueNameTries; ++i) {
    if (IsControllerNameFree(candidate.c_str())) {
      SafeStrCopy(uniqueName_, candidate.c_str(), kProjectTextSize);
      return uniqueName_;
    }
    candidate = FitToCord(NextNumberedName(candidate.c_str()));
  }
  SafeStrCopy(uniqueName_, kNoUniqueName, kProjectTextSize);
  return uniqueName_;
}

void ProjectMgrImpl::UpdateRefs(const Cord &from, const Cord &to) {
  // A definition got a new name or moved.
  index_.MarkStale();
  const std::string oldName = from.GetControllerName();
  const std::string newName = to.GetControllerName();
  if (oldName != newName) {
    HeldRunTimes replaced(1);
    {
      std::lock_guard<std::recursive_mutex> share(shareLock_);
      if (auto entry = runTimes_.find(oldName); entry != runTimes_.end()) {
        MarkRunTimesChanged();
        RefHolder<ControllerRT> runTime = entry->second;
        runTimes_.erase(entry);
        std::swap(runTimes_[newName], runTime);
        replaced[0] = std::move(runTime);
      }
    }
    LetGoOf(replaced);
  }
  for (const auto &controller : data_.Controllers)
    if (oldName == controller->GetName())
      controller->UpdateRefs(from, to);
  for (const auto &page : data_.Pages)
    page->UpdateRefs(from, to);
}

void ProjectMgrImpl::GetControllerCord(Cord &out, ControllerDef *controller, const DefStamps &stamps) {
  out.SetController(controller ? controller->GetName() : "", stamps);
}

// ------------------------------------------------------------ run times

void ProjectMgrImpl::CreateRunTimes() {
  // The run times of the replaced controllers end before any is made: a
  // simulated device made anew reads the values its predecessor writes as it
  // ends.
  StopRunTimes();
  HeldRunTimes replaced;
  {
    std::lock_guard<std::recursive_mutex> share(shareLock_);
    // One batch: the site environment variables are read once for the
    // project.
    ControllerRTMaker maker = RunTimeMaker();
    std::set<ControllerDef *> made;
    for (const auto &controller : data_.Controllers)
      if (made.insert(controller.get()).second)
        replaced.push_back(StoreRunTime(maker, controller->GetName(), *controller));
    // Controllers that devices carry get theirs after the others; a later
    // one of a name replaces an earlier one. An ESP32 controller's own
    // device stands for the controller itself, which has its run time
    // already.
    for (const auto &controller : data_.Controllers)
      for (int32_t c = 0; c < controller->CommCount(); ++c) {
        CommDef *comm = controller->GetComm(c);
        for (int32_t d = 0; d < comm->DeviceCount(); ++d)
          if (DeviceDef *device = comm->GetDevice(d))
            if (ControllerDef *owner = device->GetOwnerController(); owner && made.insert(owner).second)
              replaced.push_back(StoreRunTime(maker, owner->GetName(), *owner));
      }
  }
  LetGoOf(replaced);
}

ControllerRT *ProjectMgrImpl::GetControllerRT(const Cord &cord) {
  const auto entry = runTimes_.find(cord.GetControllerName());
  return entry == runTimes_.end() ? nullptr : entry->second.get();
}

bool ProjectMgrImpl::HoldsRunTimeEntry(const char *name) {
  std::lock_guard<std::recursive_mutex> share(shareLock_);
  return runTimes_.count(name ? name : "") > 0;
}

RefHolder<ControllerRT> ProjectMgrImpl::TakeRunTime(const char *name) {
  RefHolder<ControllerRT> taken;
  std::lock_guard<std::recursive_mutex> share(shareLock_);
  if (const auto entry = runTimes_.find(name); entry != runTimes_.end()) {
    taken = std::move(entry->second);
    runTimes_.erase(entry);
    MarkRunTimesChanged();
  }
  return taken;
}

void ProjectMgrImpl::StopRunTimes() {
  HeldRunTimes taken;
  {
    std::lock_guard<std::recursive_mutex> share(shareLock_);
    for (auto &entry : runTimes_)
      taken.push_back(std::move(entry.second));
    runTimes_.clear();
    MarkRunTimesChanged();
  }
  LetGoOf(taken);
}

void ProjectMgrImpl::LetGoOf(HeldRunTimes &taken, const HeldRunTimes &ended) {
  // Shutting down waits for the run time's threads: it runs outside the
  // lock, which other threads take to reach the map. Only the project's
  // thread changes the map, so what the check finds stays true meanwhile.
  std::set<ControllerRT *> kept;
  for (const RefHolder<ControllerRT> &runTime : ended)
    kept.insert(runTime.get());
  {
    std::lock_guard<std::recursive_mutex> share(shareLock_);
    for (const auto &entry : runTimes_)
      kept.insert(entry.second.get());
  }
  for (const RefHolder<ControllerRT> &runTime : taken)
    if (runTime && kept.insert(runTime.get()).second)
      runTime->Shutdown();
  taken.clear();
}

HeldRunTimes ProjectMgrImpl::ShutDownReplaced(const std::vector<std::string> &names) {
  const std::set<std::string> replaced(names.begin(), names.end());
  HeldRunTimes ending;
  std::set<ControllerRT *> keptElsewhere;
  {
    std::lock_guard<std::recursive_mutex> share(shareLock_);
    for (const auto &[name, runTime] : runTimes_)
      if (!replaced.count(name))
        keptElsewhere.insert(runTime.get());
    for (const std::string &name : names)
      if (const auto entry = runTimes_.find(name);
          entry != runTimes_.end() && entry->second && !keptElsewhere.count(entry->second.get()))
        ending.push_back(entry->second);
  }
  for (const RefHolder<ControllerRT> &runTime : ending)
    if (keptElsewhere.insert(runTime.get()).second)
      runTime->Shutdown();
  return ending;
}

RefHolder<ControllerRT> ProjectMgrImpl::HoldControllerRT(const char *controllerName) {
  std::lock_guard<std::recursive_mutex> share(shareLock_);
  const auto entry = runTimes_.find(controllerName ? controllerName : "");
  return entry == runTimes_.end() ? RefHolder<ControllerRT>() : entry->second;
}

void ProjectMgrImpl::AddControllerRT(ControllerDef *controller) {
  if (!controller)
    return;
  controller->SetParent(this);
  StoreRunTime(controller->GetName(), *controller);
}

void ProjectMgrImpl::RecreateControllerRT(const Cord &cord) {
  if (ControllerDef *controller = GetControllerByCord(cord))
    StoreRunTime(cord.GetControllerName(), *controller);
}

// ------------------------------------------------------------ users, images, pages

void ProjectMgrImpl::SetHomePage(const char *name) {
  char cut[kProjectTextSize];
  SafeStrCopy(cut, name, kProjectTextSize);
  if (std::strcmp(cut, data_.HomePage) == 0)
    return;
  std::memcpy(data_.HomePage, cut, kProjectTextSize);
  PageDefChanged();
}

UserRec *ProjectMgrImpl::GetUser(int32_t index) {
  if (index < 0 || index >= UserCount())
    return nullptr;
  return data_.Users[static_cast<size_t>(index)].get();
}

void ProjectMgrImpl::AddUser(const char *name, const char *password, const char *homePage) {
  data_.Users.push_back(RefHolder<UserRec>(new UserRec(name, password, homePage)));
  changed_ = true;
}

void ProjectMgrImpl::DeleteUser(int32_t index) {
  if (index < 0 || index >= UserCount())
    return;
  data_.Users.erase(data_.Users.begin() + index);
  changed_ = true;
}

MutableNameList *ProjectMgrImpl::GetBlobNames() {
  std::vector<std::string> all;
  for (const auto &entry : data_.Images)
    all.push_back(entry.first);
  for (const auto &name : all)
    DropBlobIfUnused(name.c_str());
  MutableNameList *names = CreateMutableNameList();
  for (const auto &entry : data_.Images)
    names->Add(entry.first.c_str());
  return names;
}

Blob *ProjectMgrImpl::GetBlob(const char *name) {
  const auto entry = data_.Images.find(name ? name : "");
  return entry == data_.Images.end() ? nullptr : entry->second.get();
}

RefHolder<Blob> ProjectMgrImpl::HoldBlob(const char *name) {
  std::lock_guard<std::recursive_mutex> share(shareLock_);
  const auto entry = data_.Images.find(name ? name : "");
  return entry == data_.Images.end() ? RefHolder<Blob>() : entry->second;
}

void ProjectMgrImpl::SetBlob(const char *name, Blob *blob) {
  RefHolder<Blob> held(blob);
  std::lock_guard<std::recursive_mutex> share(shareLock_);
  std::swap(data_.Images[name ? name : ""], held);
}

void ProjectMgrImpl::ForEachItem(const std::function<void(PageItemDef &)> &fn) const {
  for (const auto &page : data_.Pages)
    for (int32_t i = 0; i < page->ItemCount(); ++i)
      if (PageItemDef *item = page->Item(i))
        fn(*item);
}

bool ProjectMgrImpl::IsImageShown(const char *name) const {
  bool shown = false;
  ForEachItem([&](PageItemDef &item) {
    vPageItemDef &def = item.GetVDef();
    if (const auto *image = dynamic_cast<const vImgItemDef *>(&def); image && def.Kind == kItemImage)
      shown = shown || std::strcmp(image->BlobName, name) == 0;
    else if (const auto *custom = dynamic_cast<const vDigitalImgItemDef *>(&def); custom && def.Kind == kItemCustomDigital)
      shown = shown || std::strcmp(custom->FirstImageName, name) == 0 || std::strcmp(custom->SecondImageName, name) == 0;
  });
  return shown;
}

bool ProjectMgrImpl::DropBlobIfUnused(const char *name) {
  if (IsBlankText(name) || IsImageShown(name))
    return false;
  std::lock_guard<std::recursive_mutex> share(shareLock_);
  data_.Images.erase(name);
  return true;
}

bool ProjectMgrImpl::ReplaceImageItems(const char *oldName, const vImgItemDef &def) {
  if (IsBlankText(oldName))
    return true;
  const std::string old = oldName; // oldName may be one of the names replaced
  ForEachItem([&](PageItemDef &item) {
    vPageItemDef &itemDef = item.GetVDef();
    auto *image = dynamic_cast<vImgItemDef *>(&itemDef);
    if (!image || itemDef.Kind != kItemImage || old != image->BlobName)
      return;
    image->ImageKind = def.ImageKind;
    SafeStrCopy(image->BlobName, def.BlobName, vImgItemDef::kTextSize);
    SafeStrCopy(image->Path, def.Path, vImgItemDef::kTextSize);
  });
  return DropBlobIfUnused(old.c_str());
}

bool ProjectMgrImpl::ReplaceCustomItemImages(const char *oldName, const vDigitalImgItemDef &def) {
  if (IsBlankText(oldName))
    return true;
  const std::string old = oldName;
  ForEachItem([&](PageItemDef &item) {
    vPageItemDef &itemDef = item.GetVDef();
    auto *custom = dynamic_cast<vDigitalImgItemDef *>(&itemDef);
    if (!custom || itemDef.Kind != kItemCustomDigital)
      return;
    if (old == custom->FirstImageName) {
      custom->FirstImageKind = def.FirstImageKind;
      SafeStrCopy(custom->FirstImageName, def.FirstImageName, vPageItemDef::kTextSize);
    }
    if (old == custom->SecondImageName) {
      custom->SecondImageKind = def.SecondImageKind;
      SafeStrCopy(custom->SecondImageName, def.SecondImageName, vPageItemDef::kTextSize);
    }
  });
  return DropBlobIfUnused(old.c_str());
}

int32_t ProjectMgrImpl::FindPage(const char *name) {
  if (!name)
    return -1;
  for (size_t i = 0; i < data_.Pages.size(); ++i)
    if (std::strcmp(data_.Pages[i]->GetName(), name) == 0)
      return static_cast<int32_t>(i);
  return -1;
}

PageDef *ProjectMgrImpl::GetPage(int32_t index) {
  if (index < 0 || index >= PageCount())
    return nullptr;
  return data_.Pages[static_cast<size_t>(index)].get();
}

PageDef *ProjectMgrImpl::NewPage(const char *name) {
  data_.Pages.push_back(CreatePageDef(this, name));
  changed_ = true;
  return data_.Pages.back().get();
}

void ProjectMgrImpl::DeletePage(int32_t index) {
  if (index < 0 || index >= PageCount())
    return;
  data_.Pages.erase(data_.Pages.begin() + index);
  changed_ = true;
}

PageDef *ProjectMgrImpl::CopyPage(int32_t index, const char *newName) {
  const PageDef *source = GetPage(index);
  if (!source)
    return nullptr;
  data_.Pages.push_back(CopyPageDef(this, *source));
  changed_ = true;
  PageDef *copy = data_.Pages.back().get();
  copy->SetName(newName);
  return copy;
}

const char *ProjectMgrImpl::MakeUniquePageName(char *text) {
  constexpr size_t kBaseLength = 98;
  std::string base = std::string(text ? text : "").substr(0, kBaseLength);
  int64_t next = 2;
  std::string candidate = base;
  int value = 0;
  if (const char *digits = TrailingNumber(value, base.c_str())) {
    base.resize(static_cast<size_t>(digits - base.c_str()));
    if (text)
      std::memcpy(text, base.c_str(), base.size() + 1); // never longer than text
    candidate = base + std::to_string(int64_t{value} + 1);
    next = int64_t{value} + 2;
  }
  // At most one candidate per page is taken, so this ends.
  while (!IsPageNameFree(candidate.c_str()))
    candidate = base + std::to_string(next++);
  SafeStrCopy(uniquePageName_, candidate.c_str(), kProjectTextSize);
  return uniquePageName_;
}

void ProjectMgrImpl::RenamePageLinks(const char *oldName, const char *newName) {
  if (!oldName)
    return;
  const std::string old = oldName;
  ForEachItem([&](PageItemDef &item) {
    auto *link = dynamic_cast<vLinkItemDef *>(&item.GetVDef());
    if (link && link->Kind == kItemLink && old == link->LinkTarget)
      SafeStrCopy(link->LinkTarget, newName, vLinkItemDef::kTextSize);
  });
}

void ProjectMgrImpl::CollectLinkedPages(const char *name, MutableNameList *list) {
  const PageDef *page = GetPage(FindPage(name));
  if (!page || !list)
    return;
  list->Add(name);
  // The targets are copied first: nothing below changes the page, but the
  // walk must not hold item pointers across calls.
  std::vector<std::string> targets;
  for (int32_t i = 0; i < page->ItemCount(); ++i)
    if (const auto *link = dynamic_cast<const vLinkItemDef *>(&page->Item(i)->GetVDef());
        link && link->Kind == kItemLink)
      targets.emplace_back(link->LinkTarget);
  for (const auto &target : targets)
    if (list->Find(target.c_str()) < 0)
      CollectLinkedPages(target.c_str(), list);
}

namespace {

// The common point part takes the block's digital flag and value format.
void TakeBlockFormat(vItemCommon &common, const FncBlkDef &block) {
  common.Digital = block.IsDigital() ? 1 : 0;
  common.Minimum = block.Format.GetMin();
  common.Maximum = block.Format.GetMax();
  common.Decimals = block.Format.GetDecimals();
  SafeStrCopy(common.Units, block.Format.GetUnits(), vItemCommon::kUnitsSize);
}

bool IsRefreshedPointKind(int32_t kind) {
  switch (kind) {
  case 3: case 4: case 5: case 8: case 9: case 20: case 21:
    return true;
  default:
    return false;
  }
}

} // namespace

void ProjectMgrImpl::RefreshPagePoints(const char *startPage) {
  std::unique_ptr<MutableNameList> pages(CreateMutableNameList());
  CollectLinkedPages(startPage, pages.get());
  for (int32_t p = 0; p < pages->Count(); ++p) {
    PageDef *page = GetPage(FindPage(pages->Name(p)));
    if (!page)
      continue;
    for (int32_t i = 0; i < page->ItemCount(); ++i) {
      PageItemDef *item = page->Item(i);
      if (auto *point = dynamic_cast<PointItemDef *>(item); point && IsRefreshedPointKind(item->Kind())) {
        const FncBlkDef *block = point->GetBlock();
        if (block && point->GetVDef().Common.UseBlockFormat)
          TakeBlockFormat(point->GetVDef().Common, *block);
      } else if (auto *graph = dynamic_cast<vHistGraphItemDef *>(&item->GetVDef())) {
        for (auto &curve : graph->Curves) {
          if (!curve.UseBlockFormat)
            continue;
          const FncBlkDef *block = GetBlockByCord(PointPathCord(curve.PointPath));
          if (!block)
            continue;
          if (IsBlankText(curve.Label))
            SafeStrCopy(curve.Label, block->GetName(), vItemCommon::kLabelSize);
          TakeBlockFormat(curve, *block);
        }
      }
    }
  }
}

// ------------------------------------------------------------ page and viewer files

bool ProjectMgrImpl::SavePageFile(const char *path, int32_t index, const char **error) {
  const PageDef *page = GetPage(index);
  if (!page)
    return Report("No such page", error);
  const char *reason = "";
  if (!WritePageFile(path, *page, &reason))
    return Report(reason, error);
  return true;
}

PageDef *ProjectMgrImpl::ImportPageFile(const char *path, const char **error) {
  PageFileContents contents;
  const char *reason = "";
  if (!ReadPageFileAnyBody(path, this, contents, &reason) || !contents.Page) {
    Report(std::strcmp(reason, kPageFileCantOpen) == 0 ? "Error" : reason, error);
    return nullptr;
  }
  char name[kProjectTextSize];
  SafeStrCopy(name, contents.Page->GetName(), kProjectTextSize);
  contents.Page->SetName(MakeUniquePageName(name));
  data_.Pages.push_back(contents.Page);
  changed_ = true;
  std::lock_guard<std::recursive_mutex> share(shareLock_);
  for (auto &[imageName, blob] : contents.Images)
    data_.Images[imageName] = blob;
  return data_.Pages.back().get();
}

bool ProjectMgrImpl::SaveViewerFile(const char *path, const char *homePage, uint64_t value, uint8_t flag,
                                    const char **error) {
  const char *reason = "";
  if (!WriteViewerFile(path, homePage, value, flag, data_, &reason))
    return Report(reason, error);
  return true;
}

bool ProjectMgrImpl::LoadViewerFile(const char *path, char *homePage, uint64_t *value, uint8_t *flag,
                                    const char **error) {
  char home[kViewerHomePageSize] = {};
  uint64_t readValue = 0;
  uint8_t readFlag = 0;
  const bool ok = Load(
      [&](ProjectData &data, const char **reason) {
        if (IsBlankText(path)) {
          *reason = kPageFileCantOpen;
          return false;
        }
        return ReadViewerFile(path, home, readValue, readFlag, data, this, reason);
      },
      "Loading Viewer file", path ? path : "", error);
  if (!ok)
    return false;
  SafeStrCopy(path_, path, kProjectTextSize);
  TakeSimNVStoreOf(path_);
  CreateRunTimes();
  if (homePage)
    SafeStrCopy(homePage, home, kViewerHomePageSize);
  if (value)
    *value = readValue;
  if (flag)
    *flag = readFlag;
  return true;
}

} // namespace

ProjectMgr *CreateProjectMgr() { return new ProjectMgrImpl(); }
