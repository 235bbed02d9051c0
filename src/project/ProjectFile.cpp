// ProjectFile: the project record, its reader and writer, and the memory and
// file entry points.
#include "project/ProjectFile.h"

#include "base/TextHelpers.h"
#include "base/TextUtils.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "project/DeviceDef.h"
#include "project/LegacyProject.h"

#include <cstring>

namespace {

constexpr uint32_t kNewestReadable = kProjectRecordVersion + 100;
constexpr uint32_t kLastLegacyVersion = 706;
constexpr uint32_t kSavedByVersion = 5303;
constexpr uint32_t kPagesVersion = 5002;
constexpr uint32_t kPageDefVersion = 5506;
constexpr uint32_t kUsersVersion = 5405;
constexpr uint32_t kImagesVersion = 5607;

// Smallest stored sizes, used to hold counts to the bytes present.
constexpr int32_t kMinControllerBytes = 2 * kRecordHeaderSize;
constexpr int32_t kMinPageBytes = kRecordHeaderSize;
constexpr int32_t kMinImageBytes = 8;

constexpr const char kCantOpen[] = "Can't open file";
constexpr const char kNotProject[] = "File is not a Quillon Project file";
constexpr const char kTooNew[] = "Cannot Open Project! This project was made by newer version, and cannot be opened";
constexpr const char kDamaged[] = "The project file is damaged";
constexpr const char kLegacy[] = "Projects of this old version cannot be opened yet";
constexpr const char kFilesLater[] = "Project files cannot be opened or saved yet";

// A count read from the record: false when it is negative or more items of
// at least minBytes each than the bytes left can hold.
bool ReadCount(pStreamReader &record, int32_t minBytes, int32_t &count) {
  count = 0;
  if (!record.GetInt32(&count))
    return true; // a record that ends before the count holds none
  return count >= 0 && count <= record.Remaining() / minBytes;
}

// The home page the pages of an old project suggest: the last page whose
// name holds "home", else the first page.
std::string HomeFromPages(const std::vector<RefHolder<PageDef>> &pages) {
  std::string home;
  for (const auto &page : pages)
    if (FindNoCase(page->GetName(), "home"))
      home = std::string(page->GetName()) + ".htm";
  if (!pages.empty() && IsBlankText(home.c_str()))
    home = std::string(pages.front()->GetName()) + ".htm";
  return home;
}

} // namespace

UserRec::UserRec(const char *name, const char *password, const char *homePage) {
  SafeStrCopy(Name, name, kNameSize);
  SafeStrCopy(Password, password, kPasswordSize);
  SafeStrCopy(HomePage, homePage, kHomePageSize);
}

void ProjectData::Clear() {
  Controllers.clear();
  Pages.clear();
  Images.clear();
  Users.clear();
  HomePage[0] = 0;
}

bool ReadProject(pStreamReader &top, ProjectData &data, ProjectParent *parent, const char **error) {
  auto fail = [error](const char *text) {
    if (error)
      *error = text;
    return false;
  };
  if (top.IsEmpty())
    return fail(kNotProject);
  const uint32_t type = top.Type();
  const uint32_t version = top.Version();
  if (type != kProjectRecordType && type != 0)
    return fail(kNotProject);
  if (version <= kLastLegacyVersion) {
    ReadLegacyProject(top, data, parent);
    return true;
  }
  if (type == 0)
    return fail(kNotProject);
  if (version >= kNewestReadable)
    return fail(kTooNew);

  if (version < kSavedByVersion)
    SafeStrCopy(data.SavedBy, "43x", ProjectData::kTextSize);
  else if (!top.GetString(data.SavedBy, ProjectData::kTextSize))
    data.SavedBy[0] = 0;

  int32_t count = 0;
  if (!ReadCount(top, kMinControllerBytes, count))
    return fail(kDamaged);
  for (int32_t i = 0; i < count; ++i) {
    RefHolder<ControllerDef> controller = ReadControllerDef(top);
    controller->SetParent(parent);
    data.Controllers.push_back(controller);
  }
  // An ESP32 controller's own device stands for it.
  for (const auto &controller : data.Controllers)
    if (controller->GetRunMode() == kControllerESP)
      if (DeviceDef *internal = controller->GetInternalDevice())
        internal->SetOwnerController(controller.get());

  if (version >= kPagesVersion) {
    if (!ReadCount(top, kMinPageBytes, count))
      return fail(kDamaged);
    if (count > 0 && version < kPageDefVersion)
      return fail(kLegacy);
    for (int32_t i = 0; i < count; ++i)
      data.Pages.push_back(ReadPageDef(parent, top));
  }

  if (version < kUsersVersion) {
    const std::string home = HomeFromPages(data.Pages);
    if (!IsBlankText(home.c_str()))
      data.Users.push_back(RefHolder<UserRec>(new UserRec("Admin", "", home.c_str())));
    data.HomePage[0] = 0;
  } else {
    if (!ReadCount(top, sizeof(UserRec), count))
      return fail(kDamaged);
    for (int32_t i = 0; i < count; ++i) {
      RefHolder<UserRec> user(new UserRec);
      top.Read(user.get(), sizeof(UserRec));
      user->Name[UserRec::kNameSize - 1] = 0;
      user->Password[UserRec::kPasswordSize - 1] = 0;
      user->HomePage[UserRec::kHomePageSize - 1] = 0;
      data.Users.push_back(user);
    }
    if (!top.GetString(data.HomePage, ProjectData::kTextSize))
      data.HomePage[0] = 0;
  }

  if (version >= kImagesVersion) {
    if (!ReadCount(top, kMinImageBytes, count))
      return fail(kDamaged);
    for (int32_t i = 0; i < count; ++i) {
      char name[ProjectData::kTextSize] = {};
      Blob *blob = nullptr;
      if (!top.GetString(name, ProjectData::kTextSize) || !top.GetBlob(&blob))
        return fail(kDamaged);
      data.Images[name] = RefHolder<Blob>(blob);
    }
  }
  return true;
}

bool WriteProject(bStream *stream, ProjectData &data) {
  pStreamWriter top(stream, kProjectRecordType, kProjectRecordVersion);
  top.PutString(kProjectSavedBy);
  top.PutInt32(static_cast<int32_t>(data.Controllers.size()));
  for (const auto &controller : data.Controllers)
    controller->Write(top, true);
  top.PutInt32(static_cast<int32_t>(data.Pages.size()));
  for (const auto &page : data.Pages)
    page->Write(top);
  top.PutInt32(static_cast<int32_t>(data.Users.size()));
  for (const auto &user : data.Users) {
    // Each text zero-padded to its slot, whatever the slot held after it.
    const UserRec clean(user->Name, user->Password, user->HomePage);
    top.Write(&clean, sizeof clean);
  }
  top.PutString(data.HomePage);
  top.PutInt32(static_cast<int32_t>(data.Images.size()));
  for (const auto &[name, blob] : data.Images) {
    top.PutString(name.c_str());
    top.PutBlob(blob.get());
  }
  top.Flush();
  return !top.Failed();
}

bool LoadProjectFromMemory(const uint8_t *bytes, int32_t length, ProjectData &data, ProjectParent *parent,
                           const char **error) {
  if (!bytes || length <= 0) {
    if (error)
      *error = kNotProject;
    return false;
  }
  pStreamReader top(bytes, length);
  return ReadProject(top, data, parent, error);
}

void SaveProjectToMemory(uint8_t **bytes, int32_t *length, ProjectData &data) {
  *bytes = nullptr;
  *length = 0;
  RefHolder<bStreamPlus> stream(CreatebStreamPlus(4096));
  if (!WriteProject(stream.get(), data))
    return; // a partial image would load as a different project
  const auto size = static_cast<int32_t>(stream->StreamSize());
  auto *copy = new uint8_t[static_cast<size_t>(size > 0 ? size : 1)];
  if (size > 0)
    std::memcpy(copy, stream->Data(), static_cast<size_t>(size));
  *bytes = copy;
  *length = size;
}

// Project files (with the backup of old files and the readers of their
// legacy forms) come later; the memory image above is their content.
bool LoadProjectFromFile(const char *path, ProjectData &, ProjectParent *, const char **error) {
  if (error)
    *error = IsBlankText(path) ? kCantOpen : kFilesLater;
  return false;
}

bool SaveProjectToFile(const char *path, ProjectData &, const char **error) {
  if (error)
    *error = IsBlankText(path) ? kCantOpen : kFilesLater;
  return false;
}
