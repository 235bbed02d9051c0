/*
 * Checks that a project comes back byte for byte from a file or from memory, that files of older
 * versions are converted, and that damaged or too new files are refused without touching the open
 * project. The tests take their bytes from a real save or from records built field by field, then
 * patch single fields at offsets that FindRecord finds in the image. Such a patch keeps the
 * image's size, so the expected messages can name exact byte offsets. The fixture's folder is both
 * scratch space and data folder, which is why tests count its entries and look for PrjBck under
 * home.
 */
#include "project/ProjectFile.h"

#include "ProjectFileTestKit_test.h"
#include "base/NameList.h"
#include "base/Sha256.h"
#include "base/vlString.h"
#include "blocks/BlkInput.h"
#include "blocks/Name16.h"
#include "defs/Cord.h"
#include "defs/QNDef.h"
#include "pages/LegacyPageFixtures_test.h"
#include "pages/vPageItemDef.h"
#include "project/COMMPortDef.h"
#include "project/DeviceDefCopy.h"
#include "project/DisplayParmList.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <random>
#include <set>
#include <string>

using namespace projectfilekit;

namespace {

RefHolder<ProjectMgr> NewProject() { return RefHolder<ProjectMgr>(CreateProjectMgr()); }

UserRec User(const char *name, const char *password, const char *homePage) { return UserRec(name, password, homePage); }

// What sha256sum, a separate implementation, makes of the bytes: 64
// upper-case hexadecimal digits, or "" when it cannot be run.
std::string Sha256SumOf(const fs::path &scratch, const char *bytes, size_t size) {
  {
    // The file is closed before the command starts; otherwise bytes still in the stdio buffer
    // would be missing from what sha256sum reads.
    std::FILE *file = OpenFile(scratch.c_str(), "wb");
    if (!file)
      return "";
    std::fwrite(bytes, 1, size, file);
    std::fclose(file);
  }
  // The single quotes keep spaces in the temporary folder's path from splitting it. The error
  // output is dropped because a missing tool is an accepted result, not a failure.
  const std::string command = "sha256sum '" + scratch.string() + "' 2>/dev/null";
  // popen starts a shell, so it succeeds even when sha256sum does not exist. That case shows up
  // later, as a pipe without a line to read.
  std::FILE *pipe = ::popen(command.c_str(), "r");
  if (!pipe)
    return "";
  char line[128] = {};
  const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
  ::pclose(pipe);
  // A line shorter than 64 characters cannot hold a digest, and the check also keeps the copy
  // below within the text that was read.
  if (!read || std::strlen(line) < 64)
    return "";
  // The tool prints the digest first and the file's path after it, so the first 64 characters are
  // the digest alone.
  std::string digest(line, 64);
  // The tool prints lower-case digits while the blob names it is compared with use upper case. The
  // cast to unsigned char is needed because toupper is undefined for negative values.
  for (char &c : digest)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return digest;
}

// Where the first record of the type and version starts in the image at or
// after from (past the top-level header by default), or npos.
size_t FindRecord(const Bytes &image, uint32_t type, uint32_t version, size_t from = kRecordHeaderSize) {
  // The scan moves byte by byte instead of from record to record, so it also reaches records
  // nested at any depth. The price is that payload bytes may look like a header by chance, which
  // is why version and length must fit as well as the type.
  for (size_t at = from; at + kRecordHeaderSize <= image.size(); ++at) {
    const pStreamHeader header = pStreamHeader::Decode(image.data() + at);
    // The sign of the length is tested before the cast, since a negative length turned into size_t
    // would wrap to a huge number and could make the sum below come out small.
    if (header.type == type && header.version == version && header.length >= 0 &&
        at + kRecordHeaderSize + static_cast<size_t>(header.length) <= image.size())
      return at;
  }
  return std::string::npos;
}

// memcpy is used because fields in the image need not be aligned. The value goes in as the host
// stores it, so these helpers rely on a host that keeps the low byte first, as the file does.
void PutInt32At(Bytes &image, size_t at, int32_t value) { std::memcpy(image.data() + at, &value, 4); }
int32_t Int32At(const Bytes &image, size_t at) {
  int32_t value;
  std::memcpy(&value, image.data() + at, 4);
  return value;
}

// Every block of the project is of a type this program has a class for.
bool AllBlocksKnown(ProjectMgr &project) {
  // Walks controllers, comms, devices and blocks, and stops at the first block that fails.
  for (int32_t c = 0; c < project.ControllerCount(); ++c) {
    ControllerDef *controller = project.GetController(c);
    for (int32_t m = 0; m < controller->CommCount(); ++m) {
      CommDef *comm = controller->GetComm(m);
      for (int32_t d = 0; d < comm->DeviceCount(); ++d) {
        DeviceDef *device = comm->GetDevice(d);
        // A null device counts as one without blocks: the condition tests the pointer before it
        // asks for the count.
        for (int32_t b = 0; device && b < device->BlockCount(63); ++b) {
          const int32_t type = device->GetBlock(b)->GetType();
          // Being in the range 1 to 41 is not enough; a class must also be registered for the
          // type. A block kept as unknown, such as type 50, fails on the range already.
          if (type < 1 || type > 41 || !FindFncBlkClass(type))
            return false;
        }
      }
    }
  }
  return true;
}

} // namespace

TEST_F(ProjectFiles, AFullProjectSavesLoadsAndSavesAgainByteForByte) {
  // The bytes of the first save are the reference for the whole test. The image made in memory,
  // the file saved after loading and the loaded project's image must each equal them, which also
  // covers the contents that the counts below do not look at.
  RefHolder<ProjectMgr> project = NewProject();
  FillProject(*project);
  const fs::path first = dir / "plant.prj";
  const char *error = nullptr;
  ASSERT_TRUE(project->SaveAs(first.c_str(), &error)) << error;
  EXPECT_FALSE(project->IsChanged());
  EXPECT_STREQ(project->GetPath(), first.c_str());
  const Bytes saved = FileBytes(first);
  EXPECT_EQ(ProjectImage(*project), saved);
  // Only the file itself is left in the folder: no temporary file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2); // plant.prj and home

  RefHolder<ProjectMgr> loaded = NewProject();
  ASSERT_TRUE(loaded->OpenProject(first.c_str(), 0, &error)) << error;
  EXPECT_STREQ(loaded->GetPath(), first.c_str());
  // FillProject adds two controllers, "Plant" and "Models", two pages, and one item of each kind
  // from 1 to 22 on the first page.
  EXPECT_EQ(loaded->ControllerCount(), 2);
  EXPECT_EQ(loaded->PageCount(), 2);
  EXPECT_EQ(loaded->GetPage(0)->ItemCount(), 22);
  EXPECT_EQ(loaded->UserCount(), 2);
  EXPECT_STREQ(loaded->GetHomePage(), "Main.htm");
  // Opening a project must also give its controllers a run-time side, not just their definitions.
  EXPECT_NE(loaded->GetControllerRT(ControllerAt("Models")), nullptr);

  const fs::path second = dir / "again.prj";
  ASSERT_TRUE(loaded->SaveAs(second.c_str(), &error)) << error;
  EXPECT_EQ(FileBytes(second), saved);
  EXPECT_EQ(ProjectImage(*loaded), saved);
  // No backup for a file of the current version.
  EXPECT_FALSE(fs::exists(home / "PrjBck"));
}

TEST_F(ProjectFiles, MirrorsOfEsp32DevicesSaveReopenAndSaveAgainByteForByte) {
  // Mirrors of an ESP32-family device stored with its own controller and of
  // one stored as a plain device: each comes back as a mirror of its source.
  RefHolder<ProjectMgr> project = NewProject();
  RefHolder<ControllerDef> controller = CreateControllerDef(kControllerNetwork, false, "Site");
  RefHolder<CommDef> comm = CreateCommDef(0, false, "line");
  controller->InsertComm(comm, -1);
  // Addresses 5 and 7 are sources and 6 and 8 their mirrors. The pair 5 and 6 covers a device with
  // its own controller, the pair 7 and 8 a plain one.
  RefHolder<DeviceDef> withController = CreateDeviceWithController(kModelSaberE, false, "Esp", 5);
  comm->InsertDevice(withController, -1);
  comm->InsertDevice(CreateDeviceDefCopy(6, *withController), -1);
  RefHolder<DeviceDef> plain = CreateDeviceDef(kModelMarloE, "Kel", 7, 0);
  comm->InsertDevice(plain, -1);
  comm->InsertDevice(CreateDeviceDefCopy(8, *plain), -1);
  // Index 3 is the mirror at address 8, the fourth device inserted. Renaming it shows that a
  // mirror keeps a name of its own through the file, while the mirror at 6 still carries its
  // source's name.
  comm->GetDevice(3)->SetName("KelCopy");
  project->AddController(controller);

  const fs::path first = dir / "mirrors.prj";
  const char *error = nullptr;
  ASSERT_TRUE(project->SaveAs(first.c_str(), &error)) << error;
  const Bytes saved = FileBytes(first);

  RefHolder<ProjectMgr> loaded = NewProject();
  ASSERT_TRUE(loaded->OpenProject(first.c_str(), 0, &error)) << error;
  CommDef *line = loaded->GetController(0)->FindComm("line");
  ASSERT_NE(line, nullptr);
  ASSERT_EQ(line->DeviceCount(), 4);
  // What each address must hold after loading. A device that is no mirror reports its own address
  // as its source, so 5 expects 5 while 6 expects 5 as well, but with the mirror flag set.
  struct Expected {
    int32_t address;
    bool mirror;
    int32_t source;
    int32_t model;
    const char *name;
  };
  for (const Expected e : {Expected{5, false, 5, kModelSaberE, "Esp"}, Expected{6, true, 5, kModelSaberE, "Esp"},
                           Expected{7, false, 7, kModelMarloE, "Kel"}, Expected{8, true, 7, kModelMarloE, "KelCopy"}}) {
    SCOPED_TRACE("device " + std::to_string(e.address));
    DeviceDef *device = line->FindDevice(e.address);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->IsCopy(), e.mirror);
    EXPECT_EQ(device->GetSourceAddress(), e.source);
    EXPECT_EQ(device->GetModelType(), e.model);
    EXPECT_STREQ(device->GetName(), e.name);
  }
  // A mirror shows as many blocks as the device it was made from, here compared with the original
  // object that was never saved and reloaded.
  EXPECT_EQ(line->FindDevice(6)->BlockCount(63), withController->BlockCount(63));

  const fs::path second = dir / "again.prj";
  ASSERT_TRUE(loaded->SaveAs(second.c_str(), &error)) << error;
  EXPECT_EQ(FileBytes(second), saved);
}

TEST_F(ProjectFiles, MirrorsStoredUnderTheFullDeviceTagComeBackAndAFullDeviceUnderTheMirrorTagIsRefused) {
  // Earlier builds put the full-device tag in front of the record of a
  // mirror of an ESP32-family device: the record after the name says it is
  // a mirror, and the project opens with it and saves as this build would.
  RefHolder<ProjectMgr> project = NewProject();
  RefHolder<ControllerDef> controller = CreateControllerDef(kControllerNetwork, false, "Site");
  RefHolder<CommDef> comm = CreateCommDef(0, false, "line");
  controller->InsertComm(comm, -1);
  RefHolder<DeviceDef> plain = CreateDeviceDef(kModelMarloE, "Kel", 7, 0);
  comm->InsertDevice(plain, -1);
  comm->InsertDevice(CreateDeviceDefCopy(8, *plain), -1);
  project->AddController(controller);
  const fs::path first = dir / "mirror.prj";
  const char *error = nullptr;
  ASSERT_TRUE(project->SaveAs(first.c_str(), &error)) << error;
  const Bytes saved = FileBytes(first);

  // The two kind tags of the comm "line": the full device's, then the mirror's.
  std::vector<size_t> tags;
  // A kind tag is stored as a record of type 0 and version 0 with a body of four bytes. Other
  // records can share that header, so the body's value must be one of the two kinds too. Each
  // search resumes one byte after the last hit, and what is collected is the offset of the value,
  // not of the header.
  for (size_t at = FindRecord(saved, 0, 0); at != std::string::npos; at = FindRecord(saved, 0, 0, at + 1))
    if (Int32At(saved, at + 8) == 4 &&
        (Int32At(saved, at + kRecordHeaderSize) == kDeviceKindFull ||
         Int32At(saved, at + kRecordHeaderSize) == kDeviceKindMirror))
      tags.push_back(at + kRecordHeaderSize);
  // Exactly two tags must turn up, one per device in file order. A chance match elsewhere would
  // change the count and stop the test before it patches the wrong bytes.
  ASSERT_EQ(tags.size(), 2u);
  ASSERT_EQ(Int32At(saved, tags[1]), kDeviceKindMirror);

  Bytes older = saved;
  // Only the four bytes of the tag's value change. Lengths and offsets still hold, so the reader
  // can disagree with nothing but the kind.
  PutInt32At(older, tags[1], kDeviceKindFull);
  const fs::path olderPath = dir / "older.prj";
  PutFile(olderPath, older);
  RefHolder<ProjectMgr> loaded = NewProject();
  ASSERT_TRUE(loaded->OpenProject(olderPath.c_str(), 0, &error)) << error;
  CommDef *line = loaded->GetController(0)->FindComm("line");
  ASSERT_NE(line, nullptr);
  ASSERT_EQ(line->DeviceCount(), 2);
  ASSERT_TRUE(line->GetDevice(1)->IsCopy());
  EXPECT_EQ(line->GetDevice(1)->GetAddress(), 8);
  EXPECT_EQ(line->GetDevice(1)->GetSourceAddress(), 7);
  EXPECT_EQ(line->GetDevice(1)->GetModelType(), kModelMarloE);
  const fs::path again = dir / "again.prj";
  ASSERT_TRUE(loaded->SaveAs(again.c_str(), &error)) << error;
  // Saving puts the mirror's own tag back, which makes the file equal to the one saved before the
  // tag was altered.
  EXPECT_EQ(FileBytes(again), saved);

  // The mirror's tag in front of a full device's record: no build writes
  // that, and reading the device's record as a mirror's would drop its
  // program without a word.
  Bytes forged = saved;
  // The first tag belongs to the full device at address 7, so its record now stands where a
  // mirror's record is expected.
  PutInt32At(forged, tags[0], kDeviceKindMirror);
  // The search starts at the altered tag, so it finds the device record that this tag announces.
  // Its offset is the one the message must give.
  const size_t device = FindRecord(saved, 3001, 112, tags[0]);
  ASSERT_NE(device, std::string::npos);
  const fs::path forgedPath = dir / "forged.prj";
  PutFile(forgedPath, forged);
  EXPECT_FALSE(loaded->OpenProject(forgedPath.c_str(), 0, &error));
  ASSERT_NE(error, nullptr);
  // The manager wraps the reader's reason: "Error: " in front, then what it was doing and the path
  // behind.
  EXPECT_EQ(std::string(error), "Error: The project file is damaged: record 3001 at byte " + std::to_string(device) +
                                    " is of an unknown type, Loading Project file " + forgedPath.string() + ".");
}

TEST_F(ProjectFiles, EveryBlockTypeAndDeviceModelComesBack) {
  RefHolder<ProjectMgr> project = NewProject();
  project->AddController(EveryModelController());
  const Bytes image = ProjectImage(*project);
  RefHolder<ProjectMgr> loaded = NewProject();
  const char *error = nullptr;
  ASSERT_TRUE(loaded->LoadFromMemory(image.data(), static_cast<int32_t>(image.size()), &error)) << error;
  CommDef *comm = loaded->GetController(0)->FindComm("line");
  ASSERT_NE(comm, nullptr);
  // One device for each model, plus the device "Blocks" at address 100 that holds the blocks.
  EXPECT_EQ(comm->DeviceCount(), kDeviceModelCount + 1);
  // The device is looked up by address because its index depends on the number of models.
  DeviceDef *blocks = comm->GetDevice(comm->FindDeviceIndex(100));
  ASSERT_NE(blocks, nullptr);
  // A set is enough here, since the question is whether each type is present. Order and repeated
  // types are covered by the comparison of the images at the end.
  std::set<int32_t> types;
  for (int32_t i = 0; i < blocks->BlockCount(63); ++i)
    types.insert(blocks->GetBlock(i)->GetType());
  for (int32_t code = 1; code <= 41; ++code)
    EXPECT_TRUE(types.count(code)) << "block type " << code;
  EXPECT_EQ(ProjectImage(*loaded), image);
}

TEST_F(ProjectFiles, VersionGatesKeepTheOpenProjectOnRefusal) {
  RefHolder<ProjectMgr> project = NewProject();
  FillProject(*project);
  const fs::path current = dir / "current.prj";
  const char *error = nullptr;
  ASSERT_TRUE(project->SaveAs(current.c_str(), &error));
  // The project is opened from its own file, so the path, the image and the run-time controller
  // noted next are those of an opened project, the state that each refusal must leave alone.
  ASSERT_TRUE(project->OpenProject(current.c_str(), 0, &error));
  const Bytes before = ProjectImage(*project);
  ControllerRT *runTime = project->GetControllerRT(ControllerAt("Plant"));
  ASSERT_NE(runTime, nullptr);

  const fs::path newer = dir / "newer.prj";
  // Version 5707 is the lowest one refused: the same kind of body opens as version 5706 at the end
  // of the test. Both bodies are complete, so the version alone decides.
  PutFile(newer, Record(kProjectRecordType, 5707, OldBody(5707, "V700", NoPages())));
  EXPECT_FALSE(project->OpenProject(newer.c_str(), 0, &error));
  EXPECT_EQ(std::string(error), "Error: Cannot Open Project! This project was made by newer version, and cannot be opened, "
                                "Loading Project file " + newer.string() + ".");
  EXPECT_STREQ(project->GetPath(), current.c_str());
  // The same pointer, not merely an equal controller: a refused file must not stop and rebuild the
  // run-time side of the project that is open.
  EXPECT_EQ(project->GetControllerRT(ControllerAt("Plant")), runTime);
  EXPECT_EQ(ProjectImage(*project), before);

  // Type 0 above the legacy versions is no project; an empty, zeroed or
  // foreign file neither.
  const struct {
    // Each entry is refused for what it is, not as damaged. They include a wrong type, an empty
    // file, four bytes that are too few for a record header, and a record of the right type with
    // an old version and no body.
    Bytes bytes;
    const char *reason;
  } refused[] = {
      {Record(0, 5607, OldBody(5607, "V636", NoPages())), "File is not a Quillon Project file"},
      {Record(77, 5607, OldBody(5607, "V636", NoPages())), "File is not a Quillon Project file"},
      {{}, "File is not a Quillon Project file"},
      {{'P', 'K', 3, 4}, "File is not a Quillon Project file"},
      // A file of zeros reads as an old record without a body.
      {Bytes(300, 0), "File is not a Quillon Project file"},
      {Record(kProjectRecordType, 300, [](pStreamW &) {}), "File is not a Quillon Project file"},
  };
  // The same manager takes every refused file in turn, so a change left behind by one of them
  // would show in the path check of that round or a later one.
  for (const auto &c : refused) {
    const fs::path path = dir / "refused.prj";
    PutFile(path, c.bytes);
    EXPECT_FALSE(project->OpenProject(path.c_str(), 0, &error));
    EXPECT_EQ(std::string(error), std::string("Error: ") + c.reason + ", Loading Project file " + path.string() + ".");
    EXPECT_STREQ(project->GetPath(), current.c_str());
  }

  const fs::path newest = dir / "newest.prj";
  // Version 5706 is 99 above the version this program writes and still opens. This time the open
  // project is replaced, as the new path and the controller count of 0 show.
  PutFile(newest, Record(kProjectRecordType, 5706, OldBody(5706, "V699", NoPages())));
  EXPECT_TRUE(project->OpenProject(newest.c_str(), 0, &error)) << error;
  EXPECT_STREQ(project->GetPath(), newest.c_str());
  EXPECT_EQ(project->ControllerCount(), 0);
}

TEST_F(ProjectFiles, OldFilesAreBackedUpBeforeConversionIntoTheDataFolder) {
  struct Case {
    uint32_t version;
    const char *savedBy;
    bool backup;
    const char *backupName;
  };
  // The backup ends between 5507, which makes one, and 5508, which does not. Version 5302 lies
  // below 5303, where OldBody starts to write the saved-by text, so the name falls back to 43x and
  // "ignored" never reaches the file. In the "../../../escape/x" case the nine characters before
  // "escape" become nine underscores.
  const Case cases[] = {
      {5507, "V600", true, "Boiler_V600.prjbck"},
      {5405, "V540", true, "Boiler_V540.prjbck"},
      {5302, "ignored", true, "Boiler_43x.prjbck"},
      {5508, "V601", false, ""},
      {5607, "V636", false, ""},
      // The saved-by text comes from the file: it never leads out of PrjBck.
      {5507, "../../../escape/x", true, "Boiler_" "_________" "escape_x.prjbck"},
      {5507, "a/b\\c:d", true, "Boiler_a_b_c_d.prjbck"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.version);
    // Each case starts without the folder, so the count of one file below is that case's own
    // backup.
    fs::remove_all(home / "PrjBck");
    const fs::path path = dir / "Boiler.prj";
    const Bytes bytes = Record(kProjectRecordType, c.version, OldBody(c.version, c.savedBy, NoPages()));
    PutFile(path, bytes);
    RefHolder<ProjectMgr> project = NewProject();
    const char *error = nullptr;
    ASSERT_TRUE(project->OpenProject(path.c_str(), 0, &error)) << error;
    if (!c.backup) {
      EXPECT_FALSE(fs::exists(home / "PrjBck"));
      continue;
    }
    const fs::path backup = home / "PrjBck" / c.backupName;
    // The copy must equal the bytes as they stood before opening, not the converted project.
    EXPECT_EQ(FileBytes(backup), bytes) << backup;
    EXPECT_EQ(std::distance(fs::directory_iterator(home / "PrjBck"), fs::directory_iterator()), 1);
    // Loading the same bytes from memory never makes one.
    fs::remove_all(home / "PrjBck");
    // Memory has no file behind it that a conversion could put at risk, so even a version that is
    // backed up from a file leaves no folder.
    EXPECT_TRUE(project->LoadFromMemory(bytes.data(), static_cast<int32_t>(bytes.size()), &error));
    EXPECT_FALSE(fs::exists(home / "PrjBck"));
  }
  EXPECT_FALSE(fs::exists(dir / "escape"));
  EXPECT_FALSE(fs::exists(home / "escape"));
  // Only the last extension is dropped, so "My.Plant.prj" gives "My.Plant". The dot in the
  // saved-by text is replaced, so "V6.3" gives "V6_3".
  EXPECT_EQ(ProjectBackupPath("/x/y/My.Plant.prj", "V6.3"), DataFolder() + "PrjBck/My.Plant_V6_3.prjbck");
}

TEST_F(ProjectFiles, OldPagesMakeTheAdminUserWhoCannotLogInWithAnEmptyPassword) {
  using namespace legacyfixtures;
  // Returns a body writer for OldBody: the page count, then one old page per name. The names are
  // captured by value because the writer runs after this call has returned.
  auto pages = [](std::vector<std::string> names) {
    return [names](pStreamW &top) {
      top.PutInt32(static_cast<int32_t>(names.size()));
      for (const auto &name : names) {
        OldPage page;
        page.name = name;
        PageRecord(page)(top);
      }
    };
  };
  struct Case {
    std::vector<std::string> pages;
    const char *adminHome; ///< null: no user
  };
  // A page with "home" in its name is preferred to the first page, whatever the case of
  // "MainHome". With both "HOME" and "myhome" present the later one is taken, without such a name
  // the first page is, and without pages no user is made.
  const Case cases[] = {
      {{"Boiler", "MainHome", "Pumps"}, "MainHome.htm"},
      {{"HOME", "Boiler", "myhome"}, "myhome.htm"},
      {{"Boiler", "Pumps"}, "Boiler.htm"},
      {{}, nullptr},
  };
  for (const Case &c : cases) {
    // Version 5404 is the last one without a stored user list, as OldBody writes users from 5405
    // on. The user found after loading can therefore only come from the reader.
    const Bytes bytes = Record(kProjectRecordType, 5404, OldBody(5404, "V540", pages(c.pages)));
    RefHolder<ProjectMgr> project = NewProject();
    const char *error = nullptr;
    ASSERT_TRUE(project->LoadFromMemory(bytes.data(), static_cast<int32_t>(bytes.size()), &error)) << error;
    ASSERT_EQ(project->PageCount(), static_cast<int32_t>(c.pages.size()));
    for (size_t i = 0; i < c.pages.size(); ++i)
      EXPECT_STREQ(project->GetPage(static_cast<int32_t>(i))->GetName(), c.pages[i].c_str());
    // The page goes into the new user's record alone; the project's own home page stays empty.
    EXPECT_STREQ(project->GetHomePage(), "");
    if (!c.adminHome) {
      EXPECT_EQ(project->UserCount(), 0);
      continue;
    }
    ASSERT_EQ(project->UserCount(), 1);
    const UserRec *admin = project->GetUser(0);
    EXPECT_STREQ(admin->Name, "Admin");
    EXPECT_STREQ(admin->HomePage, c.adminHome);
    // No empty password: a locked one, unguessable and different each time.
    EXPECT_STRNE(admin->Password, "");
    EXPECT_TRUE(IsLockedPassword(admin->Password));
    // The marker has 8 characters, so a locked password is 8 + 32 = 40 characters long.
    EXPECT_EQ(std::strlen(admin->Password), std::strlen(kLockedPasswordMarker) + 32);
    // The same bytes are loaded a second time, so a different password proves that it is not
    // derived from the file.
    RefHolder<ProjectMgr> other = NewProject();
    ASSERT_TRUE(other->LoadFromMemory(bytes.data(), static_cast<int32_t>(bytes.size()), &error));
    EXPECT_STRNE(other->GetUser(0)->Password, admin->Password);

    // The slot stays 448 bytes and the locked password comes back as it was.
    const Bytes image = ProjectImage(*project);
    // The image is of the current version and stores the user list. The password must now be read
    // back, not made anew, or the two images would differ.
    RefHolder<ProjectMgr> again = NewProject();
    ASSERT_TRUE(again->LoadFromMemory(image.data(), static_cast<int32_t>(image.size()), &error));
    EXPECT_STREQ(again->GetUser(0)->Password, admin->Password);
    EXPECT_EQ(ProjectImage(*again), image);
  }
  EXPECT_FALSE(IsLockedPassword(""));
  EXPECT_FALSE(IsLockedPassword(nullptr));
  EXPECT_FALSE(IsLockedPassword("secret"));

  // A damaged old page refuses the file with the old reader's message.
  const Bytes damaged = Record(kProjectRecordType, 5404, OldBody(5404, "V540", [](pStreamW &top) {
                                 // The count promises one page, but the record that follows ends
                                 // after a single double, before the page's other fields.
                                 top.PutInt32(1);
                                 pStreamWChild r(top, 6000, 100);
                                 r.PutDouble(1.0);
                               }));
  RefHolder<ProjectMgr> project = NewProject();
  const char *error = nullptr;
  EXPECT_FALSE(project->LoadFromMemory(damaged.data(), static_cast<int32_t>(damaged.size()), &error));
  EXPECT_NE(std::string(error).find("damaged"), std::string::npos) << error;
}

TEST_F(ProjectFiles, UsersHomePageAndTheirSlotsFromVersion5405) {
  // Version 5405 is the first to store users. Bob's empty password is deliberate: locking applies
  // to the user the reader makes itself, not to users found in the file.
  const Bytes bytes = Record(kProjectRecordType, 5405,
                             OldBody(5405, "V541", NoPages(), {User("ann", "a1", "Main.htm"), User("bob", "", "")},
                                     "Main.htm"));
  RefHolder<ProjectMgr> project = NewProject();
  const char *error = nullptr;
  ASSERT_TRUE(project->LoadFromMemory(bytes.data(), static_cast<int32_t>(bytes.size()), &error)) << error;
  ASSERT_EQ(project->UserCount(), 2);
  // Users stored by the file keep their passwords as they stand.
  EXPECT_STREQ(project->GetUser(0)->Password, "a1");
  EXPECT_STREQ(project->GetUser(1)->Password, "");
  EXPECT_STREQ(project->GetHomePage(), "Main.htm");
  // Saved as the current version with the slots zero-padded.
  const Bytes image = ProjectImage(*project);
  // The version takes bytes 4 to 7 of the header, low byte first: 0x15e7 is 5607, so the project
  // was not written back as 5405.
  EXPECT_EQ(std::memcmp(image.data() + 4, "\xe7\x15\x00\x00", 4), 0); // 5607
}

TEST_F(ProjectFiles, ImagesAreTakenOutOfPagesBelow5607) {
  pagefixtures::FakeProject owner;
  RefHolder<PageDef> page = CreatePageDef(&owner, "Pictures");
  // Builds an image item as older pages stored it, with the picture's bytes inside the item. The
  // kind 2 is set so that the change to kind 1 on loading can be seen.
  auto imageItem = [&](const char *bytes) {
    RefHolder<PageItemDef> item(new ImgItemDef(page.get(), 1, 1, 10, 10));
    auto &def = static_cast<ImgItemDef &>(*item).GetVDef();
    def.Image.reset(pagefixtures::TextBlob(bytes));
    def.ImageKind = 2;
    std::strcpy(def.Path, "/pictures/a.jpg");
    return item;
  };
  // Two items carry the same picture on purpose: blobs are named by content, so both must end up
  // pointing to one blob.
  page->InsertItem(imageItem("same picture"), -1);
  page->InsertItem(imageItem("same picture"), -1);
  page->InsertItem(pagefixtures::BusyItem(page.get(), kItemCustomDigital), -1);
  // Version 5606 is the last one whose pictures are taken out of the pages. The page writes itself
  // into the project record, so its items still hold their bytes there.
  const Bytes bytes = Record(kProjectRecordType, 5606, OldBody(5606, "V635", [&](pStreamW &top) {
                               top.PutInt32(1);
                               page->Write(top);
                             }));

  RefHolder<ProjectMgr> project = NewProject();
  const char *error = nullptr;
  ASSERT_TRUE(project->LoadFromMemory(bytes.data(), static_cast<int32_t>(bytes.size()), &error)) << error;
  const PageDef *read = project->GetPage(0);
  ASSERT_EQ(read->ItemCount(), 3);
  // The casts are unchecked and rely on the items coming back in the order in which they were
  // inserted: two image items, then the custom digital one.
  const auto &first = static_cast<const vImgItemDef &>(read->Item(0)->GetVDef());
  const auto &second = static_cast<const vImgItemDef &>(read->Item(1)->GetVDef());
  const auto &custom = static_cast<const vDigitalImgItemDef &>(read->Item(2)->GetVDef());

  // Room for 64 digits and the closing zero. The buffer is used three times, so each name is
  // copied into a string before the next call overwrites it.
  char hex[65];
  // The name is the digest of the 12 bytes of "same picture" with ".png" added, although the
  // item's path ends in ".jpg". The path itself stays as it was.
  const std::string sameName = std::string(Sha256Hex(hex, sizeof hex, "same picture", 12)) + ".png";
  EXPECT_STREQ(first.BlobName, sameName.c_str());
  EXPECT_STREQ(second.BlobName, sameName.c_str());
  // The kind went from 2 to 1 and the item's own bytes are gone; the picture is now reached
  // through the blob name.
  EXPECT_EQ(first.ImageKind, 1);
  EXPECT_EQ(first.Image->Size(), 0);
  EXPECT_STREQ(first.Path, "/pictures/a.jpg");
  // sha256sum names the picture the same way.
  const std::string peer = Sha256SumOf(dir / "picture", "same picture", 12);
  // Without the tool the helper returns an empty string, and this comparison is skipped instead of
  // failing.
  if (!peer.empty()) {
    EXPECT_EQ(peer + ".png", sameName);
  }

  // BusyItem gives the custom digital item two different pictures, 13 and 14 bytes long, and each
  // gets a blob name of its own.
  const std::string offName = std::string(Sha256Hex(hex, sizeof hex, "first picture", 13)) + ".png";
  const std::string onName = std::string(Sha256Hex(hex, sizeof hex, "second picture", 14)) + ".png";
  EXPECT_STREQ(custom.FirstImageName, offName.c_str());
  EXPECT_STREQ(custom.SecondImageName, onName.c_str());
  EXPECT_EQ(custom.FirstImageKind, 1);
  EXPECT_EQ(custom.SecondImageKind, 1);
  EXPECT_EQ(custom.FirstImage->Size(), 0);
  EXPECT_EQ(custom.SecondImage->Size(), 0);

  std::unique_ptr<MutableNameList> names(project->GetBlobNames());
  // Four pictures went in and two of them were equal, so three blobs come out.
  ASSERT_EQ(names->Count(), 3);
  Blob *picture = project->GetBlob(sameName.c_str());
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(picture->Data()), static_cast<size_t>(picture->Size())),
            "same picture");

  // From 5607 the images come from the file and the items stay as stored.
  const Bytes image = ProjectImage(*project);
  // The saved image is of version 5607 and already has its pictures as blobs, so a second load has
  // nothing left to take out.
  RefHolder<ProjectMgr> again = NewProject();
  ASSERT_TRUE(again->LoadFromMemory(image.data(), static_cast<int32_t>(image.size()), &error));
  EXPECT_EQ(ProjectImage(*again), image);
}

TEST_F(ProjectFiles, AFailedSaveKeepsThePreviousFileAndTheChangedFlag) {
  RefHolder<ProjectMgr> project = NewProject();
  project->AddController(CreateControllerDef(kControllerNetwork, false, "Small"));
  const fs::path path = dir / "plant.prj";
  const char *error = nullptr;
  ASSERT_TRUE(project->SaveAs(path.c_str(), &error));
  const Bytes previous = FileBytes(path);
  // The limit leaves 4096 bytes more than the small project needs. The check below that the filled
  // project is over twice the limit makes sure that the write starts well and then fails part-way.
  const rlim_t limit = previous.size() + 4096;

  FillProject(*project);
  ASSERT_TRUE(project->IsChanged());
  ASSERT_GT(ProjectImage(*project).size(), 2 * limit);

  // No file of this process may grow past the limit: the write fails
  // part-way, as on a full disk.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  // Only the soft limit is lowered. The hard limit keeps its value, so the process may raise the
  // soft one again without special rights.
  small.rlim_cur = limit;
  // Crossing the limit raises SIGXFSZ, which by default ends the process. With the signal ignored
  // the write fails with EFBIG instead, and the save can report it.
  auto *oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is kept and checked after the limit is back, so that files written by the test
  // framework are not held to the small limit.
  const bool written = project->Save(&error);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(written);
  // The text in brackets is the system's reason for EFBIG, which shows that the error number
  // survived the clean-up of the temporary file.
  EXPECT_EQ(std::string(error), "Error: Can't write file, Saving Project file " + path.string() + " (" +
                                    std::strerror(EFBIG) + ").");
  // The flag must stay set, since the changes exist in memory alone while the file still holds the
  // small project.
  EXPECT_TRUE(project->IsChanged());
  EXPECT_EQ(FileBytes(path), previous);
  // The temporary file is gone.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);

  // Saving into a folder that does not exist cannot open the file; the
  // project keeps its own.
  const fs::path none = dir / "none" / "x.prj";
  EXPECT_FALSE(project->SaveAs(none.c_str(), &error));
  // The temporary file is made in the target's folder, so a missing folder already fails there,
  // with "Can't open file" and not "Can't write file".
  EXPECT_EQ(std::string(error), "Error: Can't open file, Saving Project file " + none.string() +
                                    " (No such file or directory).");
  EXPECT_TRUE(project->IsChanged());
  EXPECT_EQ(fs::path(project->GetPath()), path);

  // With room again the save goes through.
  EXPECT_TRUE(project->SaveAs(path.c_str(), &error));
  EXPECT_EQ(FileBytes(path), ProjectImage(*project));
  EXPECT_FALSE(project->IsChanged());
}

TEST_F(ProjectFiles, BlankMissingAndCutFiles) {
  ProjectData data;
  const char *error = nullptr;
  EXPECT_FALSE(LoadProjectFromFile("", data, nullptr, &error));
  EXPECT_STREQ(error, "Can't open file");
  EXPECT_FALSE(LoadProjectFromFile(nullptr, data, nullptr, &error));
  EXPECT_STREQ(error, "Can't open file");
  EXPECT_FALSE(LoadProjectFromFile((dir / "missing.prj").c_str(), data, nullptr, &error));
  EXPECT_STREQ(error, "Can't open file");
  // Saving refuses a blank path with the same text that loading uses.
  EXPECT_FALSE(SaveProjectToFile("", data, &error));
  EXPECT_STREQ(error, "Can't open file");

  // Every cut of a saved file fails with a message or loads.
  RefHolder<ProjectMgr> project = NewProject();
  FillProject(*project);
  const Bytes whole = ProjectImage(*project);
  const fs::path path = dir / "cut.prj";
  // The step is a fiftieth of the image plus one, which gives at most 50 cuts starting with the
  // empty file. The added one keeps the step from being zero for a small image.
  for (size_t n = 0; n < whole.size(); n += whole.size() / 50 + 1) {
    PutFile(path, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)));
    RefHolder<ProjectMgr> target = NewProject();
    const char *reason = nullptr;
    // A cut is not required to fail here; what is required is that a failure gives a text and
    // leaves the new project without a path.
    if (!target->OpenProject(path.c_str(), 0, &reason)) {
      ASSERT_NE(reason, nullptr);
      EXPECT_STRNE(reason, "");
      EXPECT_STREQ(target->GetPath(), "");
    }
  }
}

TEST_F(ProjectFiles, DamagedFilesAreRefusedWholeSayingWhereAndTouchNothing) {
  // Two projects are kept apart: this one supplies the good bytes that the cases damage, while the
  // one below stays open and must survive each refusal.
  RefHolder<ProjectMgr> source = NewProject();
  FillProject(*source);
  const fs::path good = dir / "good.prj";
  const char *error = nullptr;
  ASSERT_TRUE(source->SaveAs(good.c_str(), &error)) << error;
  const Bytes saved = FileBytes(good);

  // The project open in the window, which no damaged file may change.
  RefHolder<ProjectMgr> project = NewProject();
  project->AddController(controllerfixtures::RichController("Keep"));
  const fs::path kept = dir / "kept.prj";
  ASSERT_TRUE(project->SaveAs(kept.c_str(), &error)) << error;
  ASSERT_TRUE(project->OpenProject(kept.c_str(), 0, &error)) << error;
  const Bytes before = ProjectImage(*project);
  ControllerRT *runTime = project->GetControllerRT(ControllerAt("Keep"));
  ASSERT_NE(runTime, nullptr);

  // One damaged copy of the saved file and the reason expected for it. The reason is built from
  // offsets in the saved image, so it stays right when the fixtures change size.
  struct Damaged {
    std::string what;
    Bytes bytes;
    std::string reason; // the whole reason, or only its start when loose
    bool loose = false;
  };
  std::vector<Damaged> cases;
  const auto at = [](size_t offset) { return std::to_string(offset); };

  // The header of one record of each kind the project nests.
  const struct {
    const char *what;
    uint32_t type;
    uint32_t version;
    bool typeChecked; // its reader knows which type belongs there
  } kinds[] = {
      {"controller", ControllerDef::kRecordType, ControllerDef::kRecordVersion, true},
      {"comm", CommDef::kRecordType, CommDef::kRecordVersionKindTags, true},
      {"device", 3001, 112, true},
      {"port settings", COMMPortDef::kRecordType, COMMPortDef::kRecordVersion, true},
      {"block", FncBlkDef::kOuterRecordBase + kBlkAV, FncBlkDef::kOuterRecordVersion, true},
      {"page", PageDef::kRecordType, PageDef::kRecordVersion, true},
  };
  for (const auto &kind : kinds) {
    // The first record of the kind is used; its offset is where the damage goes and what the
    // message must name.
    const size_t header = FindRecord(saved, kind.type, kind.version);
    ASSERT_NE(header, std::string::npos) << kind.what;
    const std::string type = std::to_string(kind.type);
    Bytes negative = saved;
    // The length takes bytes 8 to 11 of the header, low byte first. In these short records byte 11
    // is 0, so flipping it sets the sign bit and the length turns negative.
    negative[header + 11] ^= 0xFF;
    cases.push_back({std::string(kind.what) + ": length's high byte flipped",
                     negative,
                     "record " + type + " at byte " + at(header) + " has a negative length"});
    Bytes longer = saved;
    // Byte 10 counts in units of 65536. Flipping it from 0 to 0xFF adds 16711680 to the length,
    // which stays positive but reaches far beyond the record's parent.
    longer[header + 10] ^= 0xFF;
    cases.push_back({std::string(kind.what) + ": length past its parent's end",
                     longer,
                     "record " + type + " at byte " + at(header) + " is longer than the record holding it"});
    if (kind.typeChecked) {
      Bytes flipped = saved;
      // Flipping the low byte gives a type that the message must show: a device's 3001 is 0x0BB9
      // and becomes 0x0B46, which is 2886.
      flipped[header] ^= 0xFF;
      cases.push_back({std::string(kind.what) + ": type flipped", flipped,
                       "record " + std::to_string(kind.type ^ 0xFFu) + " at byte " + at(header) +
                           " is of an unknown type"});
    }
  }

  // A comm that counts one device more than it holds: the port settings
  // follow where the device should be.
  {
    const size_t comm = FindRecord(saved, CommDef::kRecordType, CommDef::kRecordVersionKindTags);
    // The device count lies 16 + 256 + 1 = 273 bytes into the comm's body. The message must give
    // this offset, the place of the count, and not that of the record found where the extra device
    // should be.
    const size_t count = comm + kRecordHeaderSize + 16 + 256 + 1;
    Bytes more = saved;
    PutInt32At(more, count, Int32At(saved, count) + 1);
    cases.push_back({"comm: one device more counted than held", more,
                     "the count at byte " + at(count) + " in record 3002 does not match the items that follow"});
  }
  // One controller more than the file holds: what follows is read as a
  // controller and does not hold as one.
  {
    Bytes more = saved;
    // The saved-by text is stored as a four-byte count and its characters with the closing zero, 4
    // + 5 = 9 bytes for "V636". The controller count comes next, and the check that it reads 2
    // confirms the offset.
    const size_t count = kRecordHeaderSize + 4 + sizeof kProjectSavedBy;
    ASSERT_EQ(Int32At(saved, count), 2);
    PutInt32At(more, count, 3);
    // The case is loose because the bytes read as a third controller are really page data, so the
    // exact complaint depends on what they happen to hold.
    cases.push_back({"project: one controller more counted than held", more, "", true});
  }
  // A record inside a block, a device, a comm or a page that is not of the
  // type its reader reads there.
  {
    const size_t ai = FindRecord(saved, FncBlkDef::kOuterRecordBase + kBlkAI, FncBlkDef::kOuterRecordVersion);
    const size_t av = FindRecord(saved, FncBlkDef::kOuterRecordBase + kBlkAV, FncBlkDef::kOuterRecordVersion);
    // The search starts at the AV block, so the base record found is that block's own. The name
    // and the description are then searched from there for the same reason.
    const size_t avBase = FindRecord(saved, FncBlkDef::kBaseRecordType, FncBlkDef::kBaseRecordVersion, av);
    const size_t device = FindRecord(saved, 3001, 112);
    const size_t comm = FindRecord(saved, CommDef::kRecordType, CommDef::kRecordVersionKindTags);
    // The comm's name record is the sibling just before the comm's record.
    size_t commName = std::string::npos;
    // A comm has its own name record beside it, not inside it, and other name records come earlier
    // in the file. The right one is the record whose end is exactly the comm's start. A search
    // that finds nothing returns npos, the largest size_t, which also ends the loop.
    for (size_t r = FindRecord(saved, QNDef::kRecordType, QNDef::kRecordVersion); r < comm;
         r = FindRecord(saved, QNDef::kRecordType, QNDef::kRecordVersion, r + 1))
      if (r + kRecordHeaderSize + static_cast<size_t>(Int32At(saved, r + 8)) == comm)
        commName = r;
    // Each search begins at the record that holds the wanted one, or at the start of the file for
    // the page's point item, because the first match after that place is the one to damage.
    const struct {
      const char *what;
      size_t record;
    } misplaced[] = {
        {"an AI block's 'Filter' input", FindRecord(saved, BlkInput::kRecordType, BlkInput::kRecordVersion, ai)},
        {"an AV block's 'Name'", FindRecord(saved, Name16::kRecordType, Name16::kRecordVersion, avBase)},
        {"an AV block's 'Description'", FindRecord(saved, vlString::kRecordType, vlString::kRecordVersion, avBase)},
        {"an AI block's channel", FindRecord(saved, IOFncBlkDef::kChannelRecordType, 126, ai)},
        {"a device's display parameter list",
         FindRecord(saved, DisplayParmList::kRecordType, DisplayParmList::kRecordVersion, device)},
        {"a device's reserved address", FindRecord(saved, Cord::kRecordType, Cord::kRecordVersion, device)},
        {"a comm's name record", commName},
        {"a page's point item record", FindRecord(saved, vPointItemDef::kRecordType, vPointItemDef::kRecordVersion)},
    };
    for (const auto &m : misplaced) {
      ASSERT_NE(m.record, std::string::npos) << m.what;
      Bytes other = saved;
      other[m.record] ^= 0xFF;
      // The expected type is read back from the altered bytes, so the message is compared with
      // what the file really contains.
      cases.push_back({std::string(m.what) + " of the wrong type", other,
                       "record " + std::to_string(Int32At(other, m.record)) + " at byte " + at(m.record) +
                           " is of an unknown type"});
    }
    // The text record of the AV's description whose count cannot hold.
    const size_t text = FindRecord(saved, vlString::kRecordType, vlString::kRecordVersion, avBase);
    Bytes negative = saved;
    // A negative count is reported as one that does not match, at the offset of the count itself,
    // which is the first field of the text's body.
    PutInt32At(negative, text + kRecordHeaderSize, -2);
    cases.push_back({"a text whose count is negative", negative,
                     "the count at byte " + at(text + kRecordHeaderSize) +
                         " in record 100 does not match the items that follow"});
    Bytes past = saved;
    // The body is the four-byte count followed by the characters, so a body of n bytes has room
    // for n - 4 of them. Storing n - 3 asks for exactly one byte too many: with a body of 20
    // bytes, 17 characters where 16 fit.
    PutInt32At(past, text + kRecordHeaderSize, Int32At(saved, text + 8) - 3);
    cases.push_back({"a text whose count runs past its record", past,
                     "record 100 ends before its field at byte " + at(text + kRecordHeaderSize)});
  }
  // Cut inside a block, a device's display list, a comm's port settings or
  // the users, as a copy broken off is: the message names the record the
  // file ends inside in words.
  const size_t block = FindRecord(saved, FncBlkDef::kOuterRecordBase + kBlkAV, FncBlkDef::kOuterRecordVersion);
  // Twenty bytes after the block's start lies past its header but before its end. The project's
  // length still promises the whole file, so the reader can tell a cut from other damage.
  const Bytes cut(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(block + 20));
  cases.push_back({"cut inside a block", cut, "it ends at byte " + at(cut.size()) + ", inside a block record"});
  {
    const size_t display = FindRecord(saved, DisplayParmList::kRecordType, DisplayParmList::kRecordVersion);
    const size_t port = FindRecord(saved, COMMPortDef::kRecordType, COMMPortDef::kRecordVersion);
    // Goes through the page records until the search returns npos and keeps the last one, since
    // the user list follows the pages.
    const size_t lastPage = [&] {
      size_t last = std::string::npos;
      for (size_t r = FindRecord(saved, PageDef::kRecordType, PageDef::kRecordVersion); r != std::string::npos;
           r = FindRecord(saved, PageDef::kRecordType, PageDef::kRecordVersion, r + 1))
        last = r;
      return last;
    }();
    ASSERT_NE(display, std::string::npos);
    ASSERT_NE(port, std::string::npos);
    ASSERT_NE(lastPage, std::string::npos);
    // Ten bytes past the last page are the four of the user count and six of the first user. Users
    // are stored without records of their own, so the message can name nothing closer than the
    // project record.
    const size_t users = lastPage + kRecordHeaderSize + static_cast<size_t>(Int32At(saved, lastPage + 8)) + 10;
    // The first cut falls in a display parameter list, yet the message is to name the device
    // record around it.
    for (const auto &[end, inside] : {std::pair<size_t, std::string>{display + 15, "a device record"},
                                      {port + 30, "a comm's port settings record"},
                                      {users, "the project record"}}) {
      const Bytes shorter(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(end));
      cases.push_back({"cut inside " + inside, shorter, "it ends at byte " + at(end) + ", inside " + inside});
    }
  }
  // The same cut with the top-level length made to fit it: the record of
  // the controller that held the block now reaches past the end.
  {
    Bytes fitted = cut;
    // With the outer length equal to the bytes present, the file no longer counts as cut. The
    // first thing that fails to hold is then the controller, whose length still covers the missing
    // part.
    PutInt32At(fitted, 8, static_cast<int32_t>(cut.size() - kRecordHeaderSize));
    const size_t controller = FindRecord(saved, ControllerDef::kRecordType, ControllerDef::kRecordVersion);
    // These two checks prove that the controller found encloses the block where the cut was made.
    // Otherwise it could end before the cut, and the expected message would name the wrong record.
    ASSERT_LT(controller, block);
    ASSERT_GT(controller + kRecordHeaderSize + static_cast<size_t>(Int32At(saved, controller + 8)), block);
    cases.push_back({"cut inside a block, the top-level length fitted", fitted,
                     "record " + std::to_string(ControllerDef::kRecordType) + " at byte " + at(controller) +
                         " is longer than the record holding it"});
  }
  // Bytes after the project record.
  {
    Bytes longer = saved;
    longer.insert(longer.end(), {1, 2, 3});
    // The offset named is the size of the good file, where the record should have been the last
    // thing.
    cases.push_back({"three bytes after the record", longer,
                     "record " + std::to_string(kProjectRecordType) + " has 3 bytes past its last field at byte " +
                         at(saved.size())});
  }

  const fs::path path = dir / "damaged.prj";
  for (const Damaged &c : cases) {
    SCOPED_TRACE(c.what);
    PutFile(path, c.bytes);
    // Cleared in each round, so that the check for a text below cannot be met by the message of
    // the previous case.
    error = nullptr;
    EXPECT_FALSE(project->OpenProject(path.c_str(), 0, &error));
    ASSERT_NE(error, nullptr);
    const std::string prefix = "Error: The project file is damaged: ";
    if (c.loose) {
      // rfind with position 0 tests whether the text starts with the prefix, without searching the
      // rest of it.
      EXPECT_EQ(std::string(error).rfind(prefix, 0), 0u) << error;
      EXPECT_NE(std::string(error).find(" at byte "), std::string::npos) << error;
    } else {
      EXPECT_EQ(std::string(error), prefix + c.reason + ", Loading Project file " + path.string() + ".");
    }
    EXPECT_EQ(FileBytes(path), c.bytes) << "the damaged file is as it was";
    EXPECT_STREQ(project->GetPath(), kept.c_str());
    EXPECT_EQ(project->GetControllerRT(ControllerAt("Keep")), runTime);
    EXPECT_EQ(ProjectImage(*project), before) << "nothing of the damaged file is loaded";
    // From memory the same.
    RefHolder<ProjectMgr> fresh = NewProject();
    EXPECT_FALSE(fresh->LoadFromMemory(c.bytes.data(), static_cast<int32_t>(c.bytes.size()), &error));
    EXPECT_EQ(fresh->ControllerCount(), 0);
  }

  // Bytes flipped at random past the first 200, as a damaged copy has them:
  // refused, or (when the flips hit only texts and values) loaded with no
  // block of a type the program does not know.
  std::mt19937 random(139);
  int refused = 0;
  // The generator has a constant seed, so with a given standard library each run damages the same
  // bytes and a failing round can be repeated.
  for (int round = 0; round < 20; ++round) {
    Bytes damaged = saved;
    // Both ends of the range are included, hence the size minus one. The same byte may be drawn
    // twice, and the second flip then restores it.
    std::uniform_int_distribution<size_t> offset(200, saved.size() - 1);
    for (int i = 0; i < 40; ++i)
      damaged[offset(random)] ^= 0xFF;
    RefHolder<ProjectMgr> target = NewProject();
    if (!target->LoadFromMemory(damaged.data(), static_cast<int32_t>(damaged.size()), &error)) {
      EXPECT_NE(std::string(error).find("damaged"), std::string::npos) << error;
      ++refused;
      continue;
    }
    EXPECT_TRUE(AllBlocksKnown(*target)) << "round " << round;
  }
  // More than half of the 20 rounds must be refused. Without this the test would also pass with a
  // reader that accepted damaged files, as long as the blocks were known.
  EXPECT_GT(refused, 10);

  // The undamaged file still loads and saves to the same bytes.
  ASSERT_TRUE(project->OpenProject(good.c_str(), 0, &error)) << error;
  // After so many refusals the same manager must still open a good file, and saving it must give
  // back the original bytes.
  EXPECT_TRUE(AllBlocksKnown(*project));
  const fs::path again = dir / "again.prj";
  ASSERT_TRUE(project->SaveAs(again.c_str(), &error)) << error;
  EXPECT_EQ(FileBytes(again), saved);
}

TEST_F(ProjectFiles, NewerFilesKeepBlocksOfTypesThisProgramDoesNotKnow) {
  // A block of a type added after this program, in a file of a newer
  // version: kept as an unknown block. The same block in a file of this
  // version cannot have been written by any program that reads it: refused.
  RefHolder<ProjectMgr> source = NewProject();
  source->AddController(EveryModelController());
  const Bytes saved = ProjectImage(*source);
  // The check for the kept block looks in the device at address 100, so the first AV record in the
  // image has to be that device's.
  const size_t block = FindRecord(saved, FncBlkDef::kOuterRecordBase + kBlkAV, FncBlkDef::kOuterRecordVersion);
  ASSERT_NE(block, std::string::npos);
  Bytes current = saved;
  // A block's record type is the base plus its block type, so 50 gives record 1150, the number in
  // the message below. Known types end at 41.
  PutInt32At(current, block, static_cast<int32_t>(FncBlkDef::kOuterRecordBase + 50));
  Bytes newer = current;
  // The version is the header's second field, at byte 4. Version 5608 is enough to count as newer,
  // and the two images differ in nothing else.
  PutInt32At(newer, 4, static_cast<int32_t>(kProjectRecordVersion + 1));

  const char *error = nullptr;
  RefHolder<ProjectMgr> project = NewProject();
  EXPECT_FALSE(project->LoadFromMemory(current.data(), static_cast<int32_t>(current.size()), &error));
  // An image loaded from memory has no path, so the message ends with "Project file" alone.
  EXPECT_EQ(std::string(error), "Error: The project file is damaged: record 1150 at byte " + std::to_string(block) +
                                    " is of an unknown type, Project file");
  ASSERT_TRUE(project->LoadFromMemory(newer.data(), static_cast<int32_t>(newer.size()), &error)) << error;
  // The device is found by its address, since its index follows from how many models came before
  // it.
  DeviceDef *blocks = project->GetController(0)->FindComm("line")->GetDevice(
      project->GetController(0)->FindComm("line")->FindDeviceIndex(100));
  ASSERT_NE(blocks, nullptr);
  // It is enough that one block reports type 50: the number must survive although there is no
  // class for it.
  bool kept = false;
  for (int32_t i = 0; i < blocks->BlockCount(63); ++i)
    kept = kept || blocks->GetBlock(i)->GetType() == 50;
  EXPECT_TRUE(kept);

  // No version keeps a block record below the first block type.
  Bytes empty = newer;
  // Record type 0 lies below the range of block records, so it cannot stand for a block type added
  // later. The version of this image is the newer one that accepted type 50 above, so the type
  // alone causes the refusal.
  PutInt32At(empty, block, 0);
  EXPECT_FALSE(project->LoadFromMemory(empty.data(), static_cast<int32_t>(empty.size()), &error));
  EXPECT_NE(std::string(error).find("record 0 at byte " + std::to_string(block) + " is of an unknown type"),
            std::string::npos)
      << error;
}
