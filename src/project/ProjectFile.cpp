// ProjectFile: the project record, its reader and writer, and the memory and
// file entry points.
#include "project/ProjectFile.h"

#include "base/FileServices.h"
#include "base/ProgramFolders.h"
#include "base/Sha256.h"
#include "base/TextHelpers.h"
#include "base/TextUtils.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "blocks/FncBlkDef.h"
#include "pages/LegacyPageReader.h"
#include "pages/vPageItemDef.h"
#include "project/COMMPortDef.h"
#include "project/DeviceDef.h"
#include "project/DeviceDefCopy.h"
#include "project/LegacyProject.h"

#include <sys/stat.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <random>

namespace {

constexpr uint32_t kNewestReadable = kProjectRecordVersion + 100;
constexpr uint32_t kLastLegacyVersion = 706;
constexpr uint32_t kSavedByVersion = 5303;
constexpr uint32_t kPagesVersion = 5002;
constexpr uint32_t kPageDefVersion = 5506;
constexpr uint32_t kLastBackupVersion = kProjectRecordVersion - 100;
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
constexpr const char kDamagedWhere[] = "The project file is damaged: ";
constexpr const char kCantWrite[] = "Can't write file";
constexpr const char kOldSavedBy[] = "43x";
constexpr const char kAdminUser[] = "Admin";
constexpr int32_t kPngKind = 1;

// A count read from the record: false when it is negative or more items of
// at least minBytes each than the bytes left can hold.
bool ReadCount(pStreamReader &record, int32_t minBytes, int32_t &count) {
  count = 0;
  const int32_t at = record.Offset();
  if (record.Remaining() == 0)
    return true; // a record that ends before the count holds none
  if (!record.GetInt32(&count))
    return false;
  if (count >= 0 && count <= record.Remaining() / minBytes)
    return true;
  record.ReportDamage(RecordDamage::BadCount, at);
  return false;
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

// A password no login can give: the marker and 128 random bits.
void LockedPassword(char *out, int size) {
  std::random_device random;
  std::string text = kLockedPasswordMarker;
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (int i = 0; i < 32; ++i)
    text += kHex[random() & 15u];
  SafeStrCopy(out, text.c_str(), size);
}

// Stores the picture's bytes under the name their digest gives (so every
// item that shows the same picture shares one image) and returns the name.
// No picture counts as an empty one.
std::string NameImage(ProjectData &data, const RefHolder<Blob> &picture) {
  Blob *blob = picture.get();
  const void *bytes = blob ? blob->Data() : nullptr;
  const int32_t size = blob && bytes ? blob->Size() : 0;
  char hex[2 * kSha256Size + 1];
  Sha256Hex(hex, sizeof hex, size > 0 ? bytes : "", static_cast<size_t>(size > 0 ? size : 0));
  std::string name = std::string(hex) + ".png";
  if (!data.Images.count(name))
    data.Images[name] = RefHolder<Blob>(size > 0 ? CreateBlobCopy(bytes, size) : CreateBlob(0));
  return name;
}

// Files before named images embedded their pictures in the page items: each
// picture moves to the named images and the item refers to it by name.
void TakeImagesOutOfPages(ProjectData &data) {
  for (const auto &page : data.Pages)
    for (int32_t i = 0; i < page->ItemCount(); ++i) {
      vPageItemDef &def = page->Item(i)->GetVDef();
      if (auto *image = dynamic_cast<vImgItemDef *>(&def); image && def.Kind == kItemImage) {
        SafeStrCopy(image->BlobName, NameImage(data, image->Image).c_str(), vImgItemDef::kTextSize);
        image->ImageKind = kPngKind;
        image->Image = RefHolder<Blob>(CreateBlob(0));
      } else if (auto *custom = dynamic_cast<vDigitalImgItemDef *>(&def); custom && def.Kind == kItemCustomDigital) {
        SafeStrCopy(custom->FirstImageName, NameImage(data, custom->FirstImage).c_str(), vPageItemDef::kTextSize);
        custom->FirstImageKind = kPngKind;
        custom->FirstImage = RefHolder<Blob>(CreateBlob(0));
        SafeStrCopy(custom->SecondImageName, NameImage(data, custom->SecondImage).c_str(), vPageItemDef::kTextSize);
        custom->SecondImageKind = kPngKind;
        custom->SecondImage = RefHolder<Blob>(CreateBlob(0));
      }
    }
}

// The file's name without its folder and its extension.
std::string FileStem(const char *path) {
  std::string name = path ? path : "";
  if (const size_t slash = name.find_last_of('/'); slash != std::string::npos)
    name.erase(0, slash + 1);
  if (const size_t dot = name.find_last_of('.'); dot != std::string::npos && dot > 0)
    name.erase(dot);
  return name;
}

// Copies the old file, as it stands, before its content is converted; the
// copy is a convenience, so failing to make it stops nothing.
void BackUp(const char *path, const char *savedBy, const uint8_t *bytes, int64_t size) {
  const std::string target = ProjectBackupPath(path, savedBy);
  const std::string folder = target.substr(0, target.find_last_of('/'));
  ::mkdir(folder.c_str(), 0755);
  (void)WriteWholeFile(target.c_str(), bytes, static_cast<size_t>(size));
}

// The bytes the reader of a file works on, for the backup.
struct FileBytes {
  const char *path = nullptr;
  const uint8_t *bytes = nullptr;
  int64_t size = 0;
};

bool ReadProjectRecord(pStreamReader &top, ProjectData &data, ProjectParent *parent, const FileBytes *file,
                       int64_t available, const char **error, RecordWatch *cutWatch = nullptr);

// The records of a project a user knows, in words; null for the records
// that make up their parts.
const char *RecordWords(uint32_t type) {
  switch (type) {
  case kProjectRecordType:
    return "the project record";
  case ControllerDef::kRecordType:
    return "a controller record";
  case CommDef::kRecordType:
    return "a comm record";
  case COMMPortDef::kRecordType:
    return "a comm's port settings record";
  case static_cast<uint32_t>(kDeviceKindFull): // a full device's record type, as its kind tag says
  case kDeviceCopyRecordType:
    return "a device record";
  case PageDef::kRecordType:
    return "a page record";
  default:
    break;
  }
  if (type > FncBlkDef::kOuterRecordBase && type < FncBlkDef::kOuterRecordBase + kBlkTypeCount)
    return "a block record";
  return nullptr;
}

// The text of the last damage found on this thread: the error texts of the
// readers are constant texts their callers copy, and this one stays valid
// until the next damaged file is read on the same thread.
const char *DamageText(const RecordWatch &watch) {
  thread_local std::string text;
  text = kDamagedWhere + watch.Text(RecordWords);
  return text.c_str();
}

// A top-level header that names a project of a version this program reads
// but whose record the bytes cannot hold: a project file cut short.
bool IsCutProject(const uint8_t *bytes, int64_t size) {
  if (!bytes || size < kRecordHeaderSize)
    return false;
  const pStreamHeader header = pStreamHeader::Decode(bytes);
  return header.type == kProjectRecordType && header.version > kLastLegacyVersion &&
         header.version < kNewestReadable && header.length >= 0 && header.length + int64_t{kRecordHeaderSize} > size;
}

// A project file cut short: its records are read as far as the bytes go to
// find the innermost record a user knows that the bytes end inside. data is
// left partly filled, as a damaged file leaves it.
// The end is named at byte offset + size of the file that holds the record.
bool FailCut(const uint8_t *bytes, int64_t size, ProjectData &data, ProjectParent *parent, const char **error,
             int64_t offset = 0) {
  RecordWatch cut;
  cut.FollowCut();
  pStreamReader top = pStreamReader::CutRecordAt(bytes, static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX)));
  ReadProjectRecord(top, data, parent, nullptr, -1, nullptr, &cut);
  uint32_t inside = kProjectRecordType;
  for (const uint32_t type : cut.CutRecords())
    if (RecordWords(type))
      inside = type;
  RecordWatch watch;
  watch.ReportAt(RecordDamage::CutFile, inside, offset + size);
  if (error)
    *error = DamageText(watch);
  return false;
}

} // namespace

std::string ProjectBackupPath(const char *projectPath, const char *savedBy) {
  std::string safe;
  for (const char *c = savedBy ? savedBy : ""; *c; ++c)
    safe += std::isalnum(static_cast<unsigned char>(*c)) || *c == '-' || *c == '_' ? *c : '_';
  return DataFolder() + "PrjBck/" + FileStem(projectPath) + "_" + safe + ".prjbck";
}

bool IsLockedPassword(const char *password) {
  return password && std::strncmp(password, kLockedPasswordMarker, std::strlen(kLockedPasswordMarker)) == 0;
}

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
  ImageSize = 0;
}

bool ReadProject(pStreamReader &top, ProjectData &data, ProjectParent *parent, const char **error) {
  return ReadProjectRecord(top, data, parent, nullptr, -1, error);
}

bool ReadProject(pStreamReader &top, ProjectData &data, ProjectParent *parent, const char *existingFile,
                 const char **error) {
  // Without the file's bytes at hand the backup copies the file itself.
  if (IsBlankText(existingFile))
    return ReadProjectRecord(top, data, parent, nullptr, -1, error);
  std::FILE *stream = OpenFile(existingFile, "rb");
  int64_t size = 0;
  std::unique_ptr<uint8_t[]> bytes = stream ? ReadWholeFile(stream, size) : nullptr;
  if (stream)
    std::fclose(stream);
  const FileBytes file{existingFile, bytes.get(), size};
  return ReadProjectRecord(top, data, parent, bytes ? &file : nullptr, -1, error);
}

namespace {

// Reads the project and refuses it whole when any record of it did not read
// whole and consistent; available is the number of bytes from the record's
// start on (-1 when unknown), which must be the record and nothing more.
bool ReadProjectRecord(pStreamReader &top, ProjectData &data, ProjectParent *parent, const FileBytes *file,
                       int64_t available, const char **error, RecordWatch *cutWatch) {
  RecordWatch ownWatch;
  RecordWatch &watch = cutWatch ? *cutWatch : ownWatch;
  top.Watch(&watch);
  struct Unwatch {
    pStreamReader &top;
    ~Unwatch() { top.Watch(nullptr); }
  } unwatch{top};
  auto fail = [error](const char *text) {
    if (error)
      *error = text;
    return false;
  };
  // Where the reader found damage the text says what and where.
  auto damaged = [&](const char *text) { return fail(watch.Damaged() ? DamageText(watch) : text); };
  if (top.IsEmpty())
    return fail(kNotProject);
  const uint32_t type = top.Type();
  const uint32_t version = top.Version();
  if (type != kProjectRecordType && type != 0)
    return fail(kNotProject);
  if (version <= kLastLegacyVersion) {
    // Every old layout holds at least its port settings or its list; a
    // record without a body is a file of zeros, not an empty old project.
    if (top.Length() <= 0)
      return fail(kNotProject);
    // The old readers always succeed: they load what an old file holds as
    // far as it goes.
    top.Watch(nullptr);
    ReadLegacyProject(top, data, parent);
    return true;
  }
  if (type == 0)
    return fail(kNotProject);
  if (version >= kNewestReadable)
    return fail(kTooNew);
  // A file of a newer version may hold records this program does not know;
  // one of this version or older holds none.
  watch.allTypesKnown = version <= kProjectRecordVersion;
  const int64_t recordSize = kRecordHeaderSize + int64_t{top.Length()};
  if (available > recordSize) {
    watch.ReportAt(RecordDamage::TrailingBytes, top.Type(), recordSize, available - recordSize);
    return fail(DamageText(watch));
  }

  if (version < kSavedByVersion)
    SafeStrCopy(data.SavedBy, kOldSavedBy, ProjectData::kTextSize);
  else if (top.Remaining() == 0 || !top.GetString(data.SavedBy, ProjectData::kTextSize))
    data.SavedBy[0] = 0;

  if (file && version <= kLastBackupVersion)
    BackUp(file->path, data.SavedBy, file->bytes, file->size);

  int32_t count = 0;
  if (!ReadCount(top, kMinControllerBytes, count))
    return damaged(kDamaged);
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
      return damaged(kDamaged);
    for (int32_t i = 0; i < count; ++i) {
      if (version >= kPageDefVersion) {
        data.Pages.push_back(ReadPageDef(parent, top));
        continue;
      }
      const char *pageError = kDamaged;
      RefHolder<PageDef> page = ReadLegacyPage(parent, top, &pageError);
      if (!page)
        return damaged(pageError);
      data.Pages.push_back(page);
    }
  }

  if (version < kUsersVersion) {
    const std::string home = HomeFromPages(data.Pages);
    if (!IsBlankText(home.c_str())) {
      // The old files' Admin had no password; it keeps its name and home
      // page but cannot log in until it is given a password.
      RefHolder<UserRec> admin(new UserRec(kAdminUser, "", home.c_str()));
      LockedPassword(admin->Password, UserRec::kPasswordSize);
      data.Users.push_back(admin);
    }
    data.HomePage[0] = 0;
  } else {
    if (!ReadCount(top, sizeof(UserRec), count))
      return damaged(kDamaged);
    for (int32_t i = 0; i < count; ++i) {
      RefHolder<UserRec> user(new UserRec);
      top.Read(user.get(), sizeof(UserRec));
      user->Name[UserRec::kNameSize - 1] = 0;
      user->Password[UserRec::kPasswordSize - 1] = 0;
      user->HomePage[UserRec::kHomePageSize - 1] = 0;
      data.Users.push_back(user);
    }
    if (top.Remaining() == 0 || !top.GetString(data.HomePage, ProjectData::kTextSize))
      data.HomePage[0] = 0;
  }

  if (version >= kImagesVersion) {
    if (!ReadCount(top, kMinImageBytes, count))
      return damaged(kDamaged);
    for (int32_t i = 0; i < count; ++i) {
      char name[ProjectData::kTextSize] = {};
      Blob *blob = nullptr;
      if (!top.GetString(name, ProjectData::kTextSize) || !top.GetBlob(&blob))
        return damaged(kDamaged);
      data.Images[name] = RefHolder<Blob>(blob);
    }
  } else {
    TakeImagesOutOfPages(data);
  }
  top.ReportTrailingBytes(kProjectRecordVersion);
  if (watch.Damaged())
    return fail(DamageText(watch));
  return true;
}

} // namespace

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
  if (IsCutProject(bytes, length))
    return FailCut(bytes, length, data, parent, error);
  pStreamReader top(bytes, length);
  if (!ReadProjectRecord(top, data, parent, nullptr, length, error))
    return false;
  data.ImageSize = length;
  return true;
}

bool ReadProjectAt(const uint8_t *bytes, int64_t size, int64_t offset, ProjectData &data, ProjectParent *parent,
                   const char **error) {
  if (IsCutProject(bytes, size))
    return FailCut(bytes, size, data, parent, error, offset);
  pStreamReader top = TopLevelRecord(bytes, size);
  return ReadProjectRecord(top, data, parent, nullptr, -1, error);
}

void SaveProjectToMemory(uint8_t **bytes, int32_t *length, ProjectData &data) {
  *bytes = nullptr;
  *length = 0;
  // The image is written straight into an array of the length it had last
  // time; only when its length changed is it copied into one of the new
  // length.
  const int32_t guess = data.ImageSize;
  std::unique_ptr<uint8_t[]> buffer(guess > 0 ? new (std::nothrow) uint8_t[static_cast<size_t>(guess)] : nullptr);
  RefHolder<bStreamPlus> stream(buffer ? CreatebStreamPlusIn(buffer.get(), guess) : CreatebStreamPlus(4096));
  if (!WriteProject(stream.get(), data))
    return; // a partial image would load as a different project
  const auto size = static_cast<int32_t>(stream->StreamSize());
  data.ImageSize = size;
  if (buffer && stream->Data() == buffer.get() && size == guess) {
    *bytes = buffer.release();
    *length = size;
    return;
  }
  if (buffer && stream->Data() != buffer.get())
    buffer.reset(); // outgrown: the stream holds the bytes elsewhere
  auto *copy = new (std::nothrow) uint8_t[static_cast<size_t>(size > 0 ? size : 1)];
  if (!copy)
    return;
  stream->MoveTo(copy);
  *bytes = copy;
  *length = size;
}

bool SaveProjectToStream(bStreamPlus *stream, ProjectData &data) {
  if (!stream)
    return false;
  stream->Clear();
  // The last image's length is room enough, unless the project grew.
  if (data.ImageSize > 0)
    stream->Reserve(data.ImageSize);
  if (!WriteProject(stream, data)) {
    stream->Clear(); // a partial image would load as a different project
    return false;
  }
  data.ImageSize = static_cast<int32_t>(stream->StreamSize());
  return true;
}

bool LoadProjectFromFile(const char *path, ProjectData &data, ProjectParent *parent, const char **error) {
  auto fail = [error](const char *text) {
    if (error)
      *error = text;
    return false;
  };
  if (IsBlankText(path))
    return fail(kCantOpen);
  std::FILE *stream = OpenFile(path, "rb");
  if (!stream)
    return fail(kCantOpen);
  int64_t size = 0;
  std::unique_ptr<uint8_t[]> bytes = ReadWholeFile(stream, size);
  std::fclose(stream);
  // No bytes at all is a file that could not be read (a folder, a read
  // error); an empty file has its bytes, none of them a project.
  if (!bytes)
    return fail(kCantOpen);
  if (IsCutProject(bytes.get(), size))
    return FailCut(bytes.get(), size, data, parent, error);
  pStreamReader top = TopLevelRecord(bytes.get(), size);
  const FileBytes file{path, bytes.get(), size};
  if (!ReadProjectRecord(top, data, parent, &file, size, error))
    return false;
  data.ImageSize = static_cast<int32_t>(size > INT32_MAX ? 0 : size);
  return true;
}

bool SaveProjectToFile(const char *path, ProjectData &data, const char **error, std::string *reason,
                       const std::function<bool(const uint8_t *bytes, size_t size)> &beforeReplace) {
  auto fail = [error, reason](const char *text, const std::string &why = std::string()) {
    if (error)
      *error = text;
    if (reason)
      *reason = why;
    return false;
  };
  if (IsBlankText(path))
    return fail(kCantOpen);
  RefHolder<bStreamPlus> image(CreatebStreamPlus(4096));
  if (!WriteProject(image.get(), data))
    return fail(kCantWrite);
  AtomicFile file(path);
  if (!file.File())
    return fail(kCantOpen, file.Error());
  const auto *bytes = static_cast<const uint8_t *>(image->Data());
  const auto size = static_cast<size_t>(image->StreamSize());
  if (!file.Write(bytes, size))
    return fail(kCantWrite, file.Error());
  if (beforeReplace && !beforeReplace(bytes, size))
    return fail(kCantWrite);
  if (!file.Commit())
    return fail(kCantWrite, file.Error());
  return true;
}
