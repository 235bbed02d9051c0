/*
 * Exercises a ProjectMgr from outside: tests build a project, then look at it through Cord
 * look-ups, tree walks, name making, saving and loading. Most build on one fixture, which gives
 * each test its own home folder, a recorder of the run times made and a resettable record rate,
 * and whose Fill makes a project with something of each kind in it. Equality of whole projects is
 * judged by comparing their saved images byte for byte, so one comparison covers everything that
 * is saved. The changed flag is checked beside the content, because loads, saves and refused calls
 * each have their own rule for it. The last test needs no project: it covers which thread may read
 * the project and how work is posted to it.
 */
#include "project/ProjectMgr.h"

#include "ControllerFixtures_test.h"
#include "RunTimeFixtures_test.h"
#include "base/TestPeer.h"
#include "base/bStream.h"
#include "base/NameList.h"
#include "base/TextHelpers.h"
#include "pages/PageDef.h"
#include "pages/PageItemDef.h"
#include "project/ControllerRTFactory.h"
#include "project/ProjectData.h"
#include "project/ProjectFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace controllerfixtures;

using namespace runtimefixtures;

namespace {

// Builds the Cord a look-up takes. The defaults let a call stop at any level of the tree:
// At("Plant") addresses a controller, At("Plant", "bus") a comm, At("Plant", "bus", 2) a device
// and a fourth argument a block in it.
Cord At(const char *controller, const char *comm = nullptr, int32_t address = 0, const char *block = nullptr) {
  Cord cord;
  cord.Set(controller, comm, address, block);
  return cord;
}

// Each test gets a fresh object of this type, so folder, recorder and clock start new every time.
// The record rate and the device controller interface live outside it and have to be put back by
// hand.
class Project : public testing::Test {
protected:
  // Reset here as well as in TearDown, so a rate left behind by a test that does not use this
  // fixture cannot reach this one.
  void SetUp() override { ResetRecordRate(); }
  void TearDown() override {
    ResetRecordRate();
    SetDeviceControllerIntf(nullptr);
  }

  /// Two controllers (the second with an ESP32 device carrying its own
  /// controller), a page, two users, an image and a home page.
  void Fill(ProjectMgr &target) {
    // Plant goes in first and stays at index 0; the tests that call Fill rely on that when they
    // take GetController(0).
    target.AddController(RichController("Plant"));
    target.AddController(CreateControllerDef(kControllerNetwork, false, "Annex"));
    // Called for its side effect: the default controller does not exist until it is asked for, so
    // this makes a third controller and GetController(3) is the first index out of range.
    target.GetDefaultController();
    PageDef *page = target.NewPage("Overview");
    RefHolder<PageItemDef> logo(new ImgItemDef(page, 1, 2, 30, 40));
    // The item refers to its image by name only. The text must be the key given to SetBlob below,
    // or the page would point to no image.
    SafeStrCopy(static_cast<ImgItemDef &>(*logo).GetVDef().BlobName, "logo.png", vImgItemDef::kTextSize);
    page->InsertItem(logo, 0);
    target.AddUser("admin", "pw", "Overview.htm");
    target.AddUser("guest", "", "");
    target.SetHomePage("Overview.htm");
    // Four bytes are enough, because the project stores an image as plain data; the round trip
    // test expects a Size() of 4 back.
    const uint8_t png[] = {0x89, 'P', 'N', 'G'};
    target.SetBlob("logo.png", CreateBlobCopy(png, sizeof png));
  }

  // The registry and the site environment variables of a folder of the test's own.
  TempFolder home;
  // Members are made in the order they are declared, and this one reads home.Path(), so it must
  // stay below home. They are destroyed in reverse, so the variable's object goes before the
  // folder it names.
  ScopedEnv homeVariable{"QUILLON_HOME", home.Path()};
  RunTimeRecorder runTimes;
  SteppingClock clock;
};

} // namespace

// The default controller is made on the first request and kept: the second call must return the
// same pointer, the count stays at 1 and the recorder sees a single run time made.
TEST_F(Project, NewProjectIsEmptyAndMakesItsDefaultControllerOnce) {
  RefHolder<ProjectMgr> project(CreateProjectMgr());
  EXPECT_EQ(project->ControllerCount(), 0);
  EXPECT_FALSE(project->IsChanged());
  EXPECT_STREQ(project->GetPath(), "");
  ControllerDef *first = project->GetDefaultController();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(project->GetDefaultController(), first);
  EXPECT_EQ(project->ControllerCount(), 1);
  EXPECT_EQ(first->GetKind(), kControllerHosted);
  EXPECT_EQ(first->GetFlag(), 1);
  // The internal device of the hosted default controller sits at 248, while that of a network
  // controller sits at 247, as the tree walks further down show.
  EXPECT_EQ(first->GetInternalDevice()->GetAddress(), 248);
  EXPECT_NE(project->GetControllerRT(At("DefaultController")), nullptr);
  EXPECT_EQ(runTimes.made, 1);
}

TEST_F(Project, SavesAndLoadsThroughMemoryByteForByte) {
  RefHolder<ProjectMgr> project(CreateProjectMgr());
  Fill(*project);
  // Taken before the load and compared with a fresh save of the loaded project. A field that is
  // lost or altered on the way in or out makes the two differ.
  const Bytes image = ProjectImage(*project);

  RefHolder<ProjectMgr> loaded(CreateProjectMgr());
  const char *error = nullptr;
  ASSERT_TRUE(loaded->OpenFromMemory(image.data(), static_cast<int32_t>(image.size()), &error));
  EXPECT_EQ(ProjectImage(*loaded), image);
  // Plant, Annex and the default controller. Esp1 is not counted, since it hangs from a device and
  // is not in the project's own list.
  EXPECT_EQ(loaded->ControllerCount(), 3);
  EXPECT_STREQ(loaded->GetController(0)->GetName(), "Plant");
  // Both are top level controllers, so a load must give them the same parent.
  EXPECT_EQ(loaded->GetController(1)->GetParent(), loaded->GetController(0)->GetParent());
  EXPECT_EQ(loaded->PageCount(), 1);
  EXPECT_EQ(loaded->FindPage("Overview"), 0);
  ASSERT_EQ(loaded->UserCount(), 2);
  EXPECT_STREQ(loaded->GetUser(0)->Password, "pw");
  EXPECT_STREQ(loaded->GetHomePage(), "Overview.htm");
  ASSERT_NE(loaded->GetBlob("logo.png"), nullptr);
  EXPECT_EQ(loaded->GetBlob("logo.png")->Size(), 4);
  std::unique_ptr<MutableNameList> names(loaded->GetBlobNames());
  EXPECT_EQ(names->Count(), 1);
  // The ESP32 device's own controller has a run time too.
  EXPECT_NE(loaded->GetControllerRT(At("Esp1")), nullptr);
  EXPECT_NE(loaded->GetControllerRT(At("Annex")), nullptr);
  EXPECT_STREQ(loaded->GetPath(), "");

  // Saving writes the program's own saved-by text.
  ASSERT_GT(image.size(), 24u);
  // Five bytes are compared, not four, so the terminating zero after V636 is checked too. The text
  // starts at byte 16, right behind the record header.
  EXPECT_EQ(std::memcmp(image.data() + 16, "V636", 5), 0);
}

// A load must either succeed whole or change nothing. Each failure is followed by checks on the
// definitions, the run times, the changed flag and the saved bytes.
TEST_F(Project, FailedLoadsLeaveThePreviousProjectAsItWas) {
  RefHolder<ProjectMgr> project(CreateProjectMgr());
  Fill(*project);
  const Bytes before = ProjectImage(*project);
  // The pointers are kept so that identity can be checked later. A project that was torn down and
  // rebuilt with equal content would pass a comparison of bytes but not this one.
  ControllerDef *plant = project->GetController(0);
  ControllerRT *runTime = project->GetControllerRT(At("Plant"));
  ASSERT_TRUE(project->IsChanged());

  RefHolder<bStreamPlus> s(CreatebStreamPlus(64));
  // Makes a project record that stops after the controller count, with type, version and count
  // free to be wrong. The inner scope destroys the writer before the stream is copied, so the
  // bytes are taken only once the record is closed. The stream is reused, hence the Clear and the
  // returned copy.
  auto record = [&](uint32_t type, uint32_t version, int32_t controllers) {
    s->Clear();
    {
      pStreamWriter top(s.get(), type, version);
      top.PutString("V636");
      top.PutInt32(controllers);
    }
    return Bytes(s->Data(), s->Data() + s->Size());
  };
  struct Case {
    Bytes bytes;
    const char *reason;
  };
  // The cases go from no record, through a wrong record type, to a version that is too new and a
  // count that cannot be true. Version 5707 is the first one refused, as 5706 loads further down.
  // The count is reported at byte 21 because 16 bytes of header and the five bytes of "V636" with
  // its zero come before it. A negative count gets the same message as one that is too large.
  const Case cases[] = {
      {{}, "File is not a Quillon Project file"},
      {{1, 2, 3}, "File is not a Quillon Project file"},
      {record(77, 5607, 0), "File is not a Quillon Project file"},
      {record(0, 5607, 0), "File is not a Quillon Project file"},
      {record(kProjectRecordType, 5707, 0), "Cannot Open Project! This project was made by newer version, and cannot be opened"},
      {record(kProjectRecordType, 5607, 1000000),
       "The project file is damaged: the count at byte 21 in record 1123456789 does not match the items that follow"},
      {record(kProjectRecordType, 5607, -1),
       "The project file is damaged: the count at byte 21 in record 1123456789 does not match the items that follow"},
  };
  // The same project goes through all the cases, so damage done by one failed load would also show
  // in those after it.
  for (const Case &c : cases) {
    const char *error = nullptr;
    EXPECT_FALSE(project->OpenFromMemory(c.bytes.data(), static_cast<int32_t>(c.bytes.size()), &error));
    ASSERT_NE(error, nullptr);
    // The reason stands between a fixed start and the name of what was being read. A load from
    // memory has no path to add, unlike the file errors below.
    EXPECT_EQ(std::string(error), std::string("Error: ") + c.reason + ", Project file");
    EXPECT_EQ(project->GetController(0), plant);
    EXPECT_EQ(project->GetControllerRT(At("Plant")), runTime);
    EXPECT_TRUE(project->IsChanged());
    EXPECT_EQ(ProjectImage(*project), before);
  }

  // A missing project file; the project and its path stay.
  const char *error = nullptr;
  EXPECT_FALSE(project->OpenProject("/nonexistent-folder/none.prj", 0, &error));
  EXPECT_STREQ(error, "Error: Can't open file, Loading Project file /nonexistent-folder/none.prj.");
  // An empty path fails like a missing file; the message then has nothing between "file" and the
  // full stop.
  EXPECT_FALSE(project->OpenProject("", 0, &error));
  EXPECT_STREQ(error, "Error: Can't open file, Loading Project file .");
  EXPECT_EQ(ProjectImage(*project), before);
  const std::string path = project->GetPath();
  // A failed save must keep both the changed flag and the old path. If it cleared the flag, the
  // unsaved work would look saved; if it took the new path, the project would be tied to a file
  // that was never written.
  EXPECT_FALSE(project->SaveAs("/nonexistent-folder/x.prj", &error));
  EXPECT_STREQ(error,
               "Error: Can't open file, Saving Project file /nonexistent-folder/x.prj (No such file or directory).");
  EXPECT_TRUE(project->IsChanged());
  EXPECT_EQ(project->GetPath(), path) << "a failed Save As keeps the project's file";

  // Version 5706 still loads; an empty project loads and replaces everything.
  const Bytes newest = record(kProjectRecordType, 5706, 0);
  EXPECT_TRUE(project->LoadFromMemory(newest.data(), static_cast<int32_t>(newest.size()), &error));
  EXPECT_EQ(project->ControllerCount(), 0);
  EXPECT_EQ(project->GetControllerRT(At("Plant")), nullptr);
}

// The project read replaces the changed one, whose changes the user saved or
// declined: it holds none of them, from a file or from memory.
TEST_F(Project, AProjectLoadedInPlaceOfAChangedOneIsUnchanged) {
  TempFolder folder;
  RefHolder<ProjectMgr> source(CreateProjectMgr());
  Fill(*source);
  const std::string path = folder / "site.prj";
  const char *error = nullptr;
  ASSERT_TRUE(source->SaveAs(path.c_str(), &error)) << (error ? error : "");
  const Bytes image = ProjectImage(*source);

  RefHolder<ProjectMgr> project(CreateProjectMgr());
  // One project takes both passes, first from the file and then from memory. Each pass adds a page
  // first, so the flag is set before the load that has to clear it.
  for (const bool fromFile : {true, false}) {
    project->NewPage(fromFile ? "Annex" : "Attic");
    ASSERT_TRUE(project->IsChanged());
    ASSERT_TRUE(fromFile ? project->OpenProject(path.c_str(), 1, &error)
                         : project->LoadFromMemory(image.data(), static_cast<int32_t>(image.size()), &error))
        << (error ? error : "");
    EXPECT_FALSE(project->IsChanged()) << (fromFile ? "from the file" : "from memory");
    // Equal bytes also prove that the page added just before the load is gone.
    EXPECT_EQ(ProjectImage(*project), image);
    // A change after the open is one.
    project->NewPage("Cellar");
    EXPECT_TRUE(project->IsChanged());
  }
}

// Two kinds of damage are tried: an image cut short, which must be refused and leave the project
// alone, and a full length image with altered bytes, where the outcome is open but the call must
// return.
TEST_F(Project, EveryCutOfAnImageFailsCleanlyOrLoads) {
  RefHolder<ProjectMgr> source(CreateProjectMgr());
  source->AddController(RichController("Plant"));
  source->NewPage("P");
  source->AddUser("u", "p", "h");
  const Bytes image = ProjectImage(*source);
  RefHolder<ProjectMgr> project(CreateProjectMgr());
  // Gives the project some content, so that a failed load which emptied it would be noticed.
  project->GetDefaultController();
  const Bytes before = ProjectImage(*project);
  // The step spreads at most 150 cuts over the image, and the added 1 keeps it from being zero for
  // an image under 150 bytes. With 3000 bytes the step is 21, which makes 143 cuts. The first cut
  // is empty and the whole image is never tried.
  for (size_t cut = 0; cut < image.size(); cut += image.size() / 150 + 1) {
    Bytes bytes(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(cut));
    // The record header claims more than is there: the reader sees no record.
    const char *error = nullptr;
    EXPECT_FALSE(project->LoadFromMemory(bytes.data(), static_cast<int32_t>(bytes.size()), &error)) << cut;
    EXPECT_EQ(ProjectImage(*project), before);
  }
  // A damaged body inside a whole record loads what it can, never more.
  Bytes damaged = image;
  // Starting at 40 leaves the header, the saved-by text and the controller count intact, so the
  // load gets past them into the body. The bytes altered are 40, 137, 234 and so on; XOR with a
  // value other than zero changes each of them for certain.
  for (size_t i = 40; i < damaged.size(); i += 97)
    damaged[i] ^= 0x5A;
  const char *error = nullptr;
  // The result is deliberately not checked, because altered bytes may or may not make a readable
  // project. What counts is that the call comes back.
  project->LoadFromMemory(damaged.data(), static_cast<int32_t>(damaged.size()), &error);
}

TEST_F(Project, LooksUpDefinitionsByCord) {
  RefHolder<ProjectMgr> project(CreateProjectMgr());
  Fill(*project);
  ControllerDef *plant = project->GetController(0);
  EXPECT_EQ(project->GetControllerByCord(At("Plant")), plant);
  // Controller names are compared with their letter case, block names without it: "setpoint" finds
  // Setpoint a few lines down.
  EXPECT_EQ(project->GetControllerByCord(At("plant")), nullptr);
  // Index 1, because every controller already has its InternalComm at index 0.
  EXPECT_EQ(project->GetCommByCord(At("Plant", "bus")), plant->GetComm(1));
  DeviceDef *room = project->GetDeviceByCord(At("Plant", "bus", 2));
  ASSERT_NE(room, nullptr);
  EXPECT_EQ(room->GetAddress(), 2);
  EXPECT_EQ(project->GetDeviceByCord(At("Plant", "bus", 3)), nullptr);
  FncBlkDef *block = project->GetBlockByCord(At("Plant", "bus", 2, "setpoint"));
  ASSERT_NE(block, nullptr);
  EXPECT_STREQ(block->GetName(), "Setpoint");
  // GetDefByCord answers for the deepest level the Cord fills in, so the same address gives the
  // block with a block name and the device without one.
  EXPECT_EQ(project->GetDefByCord(At("Plant", "bus", 2, "Setpoint")), block);
  EXPECT_EQ(project->GetDefByCord(At("Plant", "bus", 2)), room);
  EXPECT_EQ(project->GetDefByCord(Cord()), nullptr);
  EXPECT_EQ(project->GetDefFlag(At("Plant", "InternalComm")), 1);
  EXPECT_EQ(project->GetDefFlag(At("Plant", "bus")), 0);
  // An address that finds nothing also gives 0, so a flag of 0 does not prove that the definition
  // exists.
  EXPECT_EQ(project->GetDefFlag(At("Nowhere")), 0);

  // A controller carried by a device is found by name and takes its name.
  ControllerDef *esp = project->GetControllerByCord(At("Esp1"));
  ASSERT_NE(esp, nullptr);
  EXPECT_EQ(esp->GetInternalDevice()->GetAddress(), 40);
  EXPECT_FALSE(project->IsControllerNameFree("Esp1"));
  EXPECT_EQ(project->FindController("Esp1"), -1);
  EXPECT_EQ(project->GetController(-1), nullptr);
  EXPECT_EQ(project->GetController(3), nullptr);

  // The last argument picks the level the text starts from: 1 begins at the controller, 3 at the
  // device. The size counts the terminating zero, so 10 leaves room for the nine characters of
  // "Plant.bus" and 8 for the seven of "Plant.b".
  char text[128];
  EXPECT_STREQ(project->GetCordText(text, sizeof text, At("Plant", "bus", 2, "Setpoint"), 1),
               "Plant.bus.Room(02).Setpoint");
  EXPECT_STREQ(project->GetCordText(text, sizeof text, At("Plant", "bus", 2, "Setpoint"), 3), "Room(02).Setpoint");
  EXPECT_STREQ(project->GetCordText(text, 10, At("Plant", "bus", 2, "Setpoint"), 1), "Plant.bus");
  EXPECT_STREQ(project->GetCordText(text, 8, At("Plant", "bus", 2, "Setpoint"), 1), "Plant.b");
  // A level that is not found is written as its whole address so far. The three missing levels
  // give Gone, Gone.c and Gone.c.DevAddr(3), joined with dots.
  EXPECT_STREQ(project->GetCordText(text, sizeof text, At("Gone", "c", 3), 1), "Gone.Gone.c.Gone.c.DevAddr(3)");
}

// Names that share their first eight or more bytes, and block names that
// differ only in letter case, are told apart as the tree walk does.
TEST_F(Project, LookUpsTellApartNamesWithLongCommonStarts) {
  RefHolder<ProjectMgr> project(CreateProjectMgr());
  // All three share 15 characters, and the first is a complete prefix of the third. A look-up that
  // compares only a fixed number of bytes, or only up to the shorter length, would mix them up.
  const char *controllers[] = {"ControllerNorth1", "ControllerNorth2", "ControllerNorth12"};
  const char *comms[] = {"commLineA", "commLineB"};
  // With case ignored, Temperature1 is a prefix of TEMPERATURE12, so length has to count as well
  // as letters.
  const char *blocks[] = {"Temperature1", "Temperature2", "TEMPERATURE12"};
  for (const char *name : controllers) {
    RefHolder<ControllerDef> controller = CreateControllerDef(kControllerNetwork, false, name);
    for (const char *commName : comms) {
      RefHolder<CommDef> comm = CreateCommDef(0, false, commName);
      // 259 is 256 + 3, so the two addresses have the same low byte. A key that kept just one byte
      // of the address would take one device for the other.
      for (int32_t address : {3, 259}) {
        RefHolder<DeviceDef> device = CreateDeviceDef(kModelRerov5A, "Room", address, 0);
        for (const char *block : blocks)
          device->AddBlock(RefHolder<FncBlkDef>(new AVFncBlkDef(block)));
        comm->InsertDevice(device, -1);
      }
      controller->InsertComm(comm, -1);
    }
    project->AddController(controller);
  }
  // Visits all 3 x 2 x 2 x 3 = 36 block addresses and checks every level of each.
  for (const char *name : controllers)
    for (const char *commName : comms)
      for (int32_t address : {3, 259})
        for (const char *block : blocks) {
          SCOPED_TRACE(std::string(name) + "." + commName + "." + std::to_string(address) + "." + block);
          // The expected definitions are found step by step with the tree's own Find methods, a
          // different route from the Cord look-up under test.
          ControllerDef *controller = project->GetController(project->FindController(name));
          DeviceDef *device = controller->FindComm(commName)->FindDevice(address);
          EXPECT_EQ(project->GetControllerByCord(At(name)), controller);
          EXPECT_EQ(project->GetCommByCord(At(name, commName)), controller->FindComm(commName));
          EXPECT_EQ(project->GetDeviceByCord(At(name, commName, address)), device);
          EXPECT_EQ(project->GetBlockByCord(At(name, commName, address, block)), device->FindBlock(block).get());
          // Swaps the case of every letter and leaves digits alone, so "Temperature1" becomes
          // "tEMPERATURE1". The swapped name must lead to the same block, not to a neighbour.
          std::string folded = block;
          for (char &c : folded)
            c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
          EXPECT_EQ(project->GetBlockByCord(At(name, commName, address, folded.c_str())),
                    device->FindBlock(block).get());
        }
  // The shared start of several names is not itself a name, so it must find nothing.
  EXPECT_EQ(project->GetControllerByCord(At("ControllerNorth")), nullptr);
  EXPECT_EQ(project->GetControllerByCord(At("controllerNorth1")), nullptr); // controller names keep their case
  EXPECT_EQ(project->GetBlockByCord(At("ControllerNorth1", "commLineA", 3, "Temperature")), nullptr);
  EXPECT_EQ(project->GetDeviceByCord(At("ControllerNorth1", "commLineA", 4)), nullptr);
}

// A save writes straight into an array of the length the last image had,
// or into the caller's kept stream; after the project grows or shrinks the
// image is still exactly the file a save to disk (which guesses nothing)
// writes.
TEST_F(Project, SavesAfterTheImageLengthChangedAreExact) {
  struct Case {
    const char *what;
    int extraBlocks; // added (or, negative, removed) after the first save
  };
  const Case cases[] = {{"same", 0}, {"grown by a block", 1}, {"grown much", 400}, {"shrunk", -1}};
  // The sign picks the edit: zero changes nothing, a positive number adds that many blocks named
  // Extra0 onwards, and a negative one removes Setpoint, however large the number is.
  auto edit = [](ProjectMgr &target, int extraBlocks) {
    DeviceDef *room = target.GetController(0)->GetComm(1)->FindDevice(2);
    for (int i = 0; i < extraBlocks; ++i)
      room->AddBlock(RefHolder<FncBlkDef>(new AVFncBlkDef(("Extra" + std::to_string(i)).c_str())));
    if (extraBlocks < 0)
      room->RemoveBlock(room->FindBlockIndex("Setpoint"));
  };
  // SaveToMemory hands over an array that the caller must free with delete[], so the bytes are
  // copied out first.
  auto save = [](ProjectMgr &source) {
    uint8_t *data = nullptr;
    int32_t length = 0;
    source.SaveToMemory(&data, &length);
    std::vector<uint8_t> image(data, data + length);
    delete[] data;
    return image;
  };
  const std::string path = std::string(home.Path()) + "/guess.qpj";
  // Reads back what a save to disk wrote, as the reference for the other two ways of saving.
  // EXPECT is used because a googletest ASSERT cannot stand in a function that returns a value.
  auto file = [&](ProjectMgr &source) {
    EXPECT_TRUE(source.SaveAs(path.c_str(), nullptr));
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  auto bytes = [](bStreamPlus &stream) {
    return std::vector<uint8_t>(stream.Data(), stream.Data() + stream.Size());
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RefHolder<ProjectMgr> edited(CreateProjectMgr());
    edited->AddController(RichController("Plant"));
    // A stream kept between saves: what it held before is replaced.
    RefHolder<bStreamPlus> kept(CreatebStreamPlus(16));
    const std::vector<uint8_t> junk(100, 0xEE);
    kept->Write(junk.data(), static_cast<int32_t>(junk.size()));
    kept->Seek(50);
    ASSERT_TRUE(edited->SaveToStream(kept.get()));
    const std::vector<uint8_t> first = save(*edited);
    EXPECT_EQ(bytes(*kept), first);
    // Noted before the edit. An image that stays the same or shrinks fits the memory already
    // there, so the address must not change; one that grows may move, and is not checked.
    const uint8_t *block = kept->Data();
    edit(*edited, c.extraBlocks);
    ASSERT_TRUE(edited->SaveToStream(kept.get()));
    const std::vector<uint8_t> second = save(*edited);
    EXPECT_EQ(second, file(*edited));
    EXPECT_EQ(bytes(*kept), second);
    // Guards the test itself: were the edit to leave the length alone, the growing and shrinking
    // cases would prove nothing.
    EXPECT_EQ(c.extraBlocks == 0, first.size() == second.size());
    if (c.extraBlocks <= 0)
      EXPECT_EQ(kept->Data(), block); // the same memory, written again

    // A loaded image's length is the guess for the save that follows.
    RefHolder<ProjectMgr> loaded(CreateProjectMgr());
    // Loads the image from before the edit and then edits the loaded project, so the length
    // remembered from the load no longer fits when the save comes.
    ASSERT_TRUE(loaded->LoadFromMemory(first.data(), static_cast<int32_t>(first.size()), nullptr));
    edit(*loaded, c.extraBlocks);
    EXPECT_EQ(save(*loaded), file(*loaded));
  }
}

// Look-ups go through an index of the tree; every edit must reach it.
TEST_F(Project, LookUpsFollowInsertsDeletesRenamesAndLoads) {
  RefHolder<ProjectMgr> project(CreateProjectMgr());
  project->AddController(RichController("Plant"));
  ControllerDef *plant = project->GetController(0);
  CommDef *bus = plant->GetComm(1);
  DeviceDef *room = bus->FindDevice(2);
  ASSERT_NE(room, nullptr);
  ASSERT_NE(project->GetBlockByCord(At("Plant", "bus", 2, "Setpoint")), nullptr); // the index is built

  // Inserts at every level.
  room->AddBlock(RefHolder<FncBlkDef>(new AVFncBlkDef("Extra")));
  // Asked for in capitals, so the entry added for the new block must ignore case just as the first
  // ones did.
  EXPECT_EQ(project->GetBlockByCord(At("Plant", "bus", 2, "EXTRA")), room->FindBlock("Extra").get());
  bus->InsertDevice(CreateDeviceDef(kModelRerov5A, "Hall", 9, 0), 0);
  EXPECT_EQ(project->GetDeviceByCord(At("Plant", "bus", 9)), bus->FindDevice(9));
  EXPECT_EQ(project->GetDeviceByCord(At("Plant", "bus", 2)), room); // moved down one place
  plant->InsertComm(CreateCommDef(0, false, "second"), -1);
  EXPECT_EQ(project->GetCommByCord(At("Plant", "second")), plant->FindComm("second"));
  // Inserting at 0 moves Plant to index 1. An index that held positions rather than following the
  // tree would now answer Annex for Plant.
  project->InsertController(CreateControllerDef(kControllerNetwork, false, "Annex"), 0);
  EXPECT_EQ(project->GetControllerByCord(At("Annex")), project->GetController(0));
  EXPECT_EQ(project->GetControllerByCord(At("Plant")), plant);

  // Deletes at every level: none of them is found afterwards.
  room->RemoveBlock(room->FindBlockIndex("Extra"));
  EXPECT_EQ(project->GetBlockByCord(At("Plant", "bus", 2, "Extra")), nullptr);
  bus->RemoveDevice(bus->FindDeviceIndex(9));
  EXPECT_EQ(project->GetDeviceByCord(At("Plant", "bus", 9)), nullptr);
  // The return value tells which kind of definition was deleted, here a comm.
  EXPECT_EQ(project->DeleteByCord(At("Plant", "second")), kDefComm);
  EXPECT_EQ(project->GetCommByCord(At("Plant", "second")), nullptr);
  project->DeleteController(project->FindController("Annex"));
  EXPECT_EQ(project->GetControllerByCord(At("Annex")), nullptr);

  // Renames move the entry: the old address finds nothing, the new one the
  // same definition.
  FncBlkDef *setpoint = project->GetBlockByCord(At("Plant", "bus", 2, "Setpoint"));
  ASSERT_NE(setpoint, nullptr);
  // The name is assigned directly, with no call to the project. The very next look-up must already
  // know the new name and have dropped the old one.
  setpoint->Name = "Target";
  EXPECT_EQ(project->GetBlockByCord(At("Plant", "bus", 2, "Setpoint")), nullptr);
  EXPECT_EQ(project->GetBlockByCord(At("Plant", "bus", 2, "Target")), setpoint);
  // The rename is already in effect, so telling the project about it afterwards must neither bring
  // back the old entry nor lose the new one.
  project->UpdateRefs(At("Plant", "bus", 2, "Setpoint"), At("Plant", "bus", 2, "Target"));
  EXPECT_EQ(project->GetBlockByCord(At("Plant", "bus", 2, "Setpoint")), nullptr);
  EXPECT_EQ(project->GetBlockByCord(At("Plant", "bus", 2, "Target")), setpoint);
  // From here the parents are renamed one by one, going up the tree. Each change also alters the
  // address of everything below, so the same block has to be found at last as Works, line, 7,
  // Target.
  room->SetAddress(7);
  EXPECT_EQ(project->GetDeviceByCord(At("Plant", "bus", 2)), nullptr);
  EXPECT_EQ(project->GetDeviceByCord(At("Plant", "bus", 7)), room);
  EXPECT_EQ(project->GetBlockByCord(At("Plant", "bus", 7, "Target")), setpoint);
  bus->SetName("line");
  EXPECT_EQ(project->GetCommByCord(At("Plant", "bus")), nullptr);
  EXPECT_EQ(project->GetCommByCord(At("Plant", "line")), bus);
  plant->SetName("Works");
  EXPECT_EQ(project->GetControllerByCord(At("Plant")), nullptr);
  EXPECT_EQ(project->GetControllerByCord(At("Works")), plant);
  EXPECT_EQ(project->GetBlockByCord(At("Works", "line", 7, "Target")), setpoint);

  // A device replaced in place: the look-up answers the new one, never the
  // one released.
  bus->ReplaceDevice(CreateDeviceDef(kModelRerov5A, "Other", 7, 0), bus->FindDeviceIndex(7));
  DeviceDef *replaced = project->GetDeviceByCord(At("Works", "line", 7));
  ASSERT_NE(replaced, nullptr);
  EXPECT_STREQ(replaced->GetName(), "Other");
  EXPECT_EQ(project->GetBlockByCord(At("Works", "line", 7, "Target")), nullptr);

  // A damaged image leaves no entry of what it held, and the project's own
  // entries stand.
  RefHolder<ProjectMgr> other(CreateProjectMgr());
  other->AddController(RichController("Mill"));
  // Mill is read whole; then the page count claims more than the image
  // holds. The image ends in the page, user, home page and image fields of
  // a project without any: 4 + 4 + 5 + 4 bytes.
  Bytes damaged = ProjectImage(*other);
  const int32_t pages = 1000;
  // The four trailing fields take 17 bytes, so the page count starts 17 bytes before the end.
  // Overwriting it makes the load fail late, after the controllers were read, when entries for
  // Mill could already have been made.
  std::memcpy(damaged.data() + damaged.size() - 17, &pages, 4);
  const char *error = nullptr;
  EXPECT_FALSE(project->LoadFromMemory(damaged.data(), static_cast<int32_t>(damaged.size()), &error));
  EXPECT_EQ(project->GetControllerByCord(At("Mill")), nullptr);
  EXPECT_EQ(project->GetBlockByCord(At("Mill", "bus", 2, "Setpoint")), nullptr);
  EXPECT_EQ(project->GetControllerByCord(At("Works")), plant);
  EXPECT_EQ(project->GetDeviceByCord(At("Works", "line", 7)), replaced);

  // A load replaces every entry.
  const Bytes image = ProjectImage(*other);
  ASSERT_TRUE(project->LoadFromMemory(image.data(), static_cast<int32_t>(image.size()), &error)) << error;
  EXPECT_EQ(project->GetControllerByCord(At("Works")), nullptr);
  EXPECT_EQ(project->GetDeviceByCord(At("Works", "line", 7)), nullptr);
  ControllerDef *mill = project->GetControllerByCord(At("Mill"));
  ASSERT_NE(mill, nullptr);
  EXPECT_EQ(mill, project->GetController(0));
  FncBlkDef *loaded = project->GetBlockByCord(At("Mill", "bus", 2, "Setpoint"));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded, mill->GetComm(1)->FindDevice(2)->FindBlock("Setpoint").get());
  // A load must also enter the controllers that devices carry, here the one belonging to the
  // device at address 40.
  EXPECT_EQ(project->GetControllerByCord(At("Esp1")), mill->GetComm(1)->FindDevice(40)->GetOwnerController());
}

// Walks the tree using nothing but first child and next sibling, which is how a caller can visit a
// project without holding pointers into it.
TEST_F(Project, WalksTheTree) {
  RefHolder<ProjectMgr> project(CreateProjectMgr());
  RefHolder<ControllerDef> a = CreateControllerDef(kControllerNetwork, false, "A");
  RefHolder<CommDef> bus = CreateCommDef(0, false, "bus");
  a->InsertComm(bus, -1);
  bus->InsertDevice(CreateDeviceDef(kModelRerov5A, "R", 5, 0), -1);
  bus->InsertDevice(CreateDeviceDef(kModelMBDev, "M", 9, 0), -1);
  project->AddController(a);
  project->AddController(CreateControllerDef(kControllerNetwork, false, "B"));

  std::vector<std::string> visited;
  // Held in a std::function so that the lambda can call itself by name. An empty Cord ends each
  // row of siblings, and each node is noted before its children.
  std::function<void(const Cord &)> walk = [&](const Cord &node) {
    for (Cord child = project->GetFirstChildCord(node); !child.IsEmpty(); child = project->GetNextSiblingCord(child)) {
      visited.emplace_back(child.ToText());
      walk(child);
    }
  };
  walk(Cord());
  // Siblings come in the order they were inserted and each network controller starts with its
  // InternalComm. The device at 9 has no blocks, so nothing follows it before B.
  EXPECT_EQ(visited, (std::vector<std::string>{
                         "A", "A.InternalComm", "A.InternalComm.DevAddr(247)", "A.InternalComm.DevAddr(247).Blk(ADD)",
                         "A.bus", "A.bus.DevAddr(5)", "A.bus.DevAddr(5).Blk(Tint)", "A.bus.DevAddr(9)", "B",
                         "B.InternalComm", "B.InternalComm.DevAddr(247)", "B.InternalComm.DevAddr(247).Blk(ADD)"}));
  Cord device = project->GetFirstChildCord(At("A", "bus"));
  // A Cord made by the walk carries the stamps of its controller and comm as well as their names;
  // one built by hand with At is given names only.
  EXPECT_EQ(device.ControllerStamps(), a->GetStamps());
  EXPECT_EQ(device.CommStamps(), bus->GetStamps());
  // Four ways for a walk to stop with an empty Cord: the last sibling, a device without blocks, a
  // parent that does not exist, and an empty Cord to start from.
  EXPECT_TRUE(project->GetNextSiblingCord(At("A", "bus", 9)).IsEmpty());
  EXPECT_TRUE(project->GetFirstChildCord(At("A", "bus", 9)).IsEmpty());
  EXPECT_TRUE(project->GetFirstChildCord(At("A", "nowhere")).IsEmpty());
  EXPECT_TRUE(project->GetNextSiblingCord(Cord()).IsEmpty());
}

TEST_F(Project, WalkEndsOnDuplicateNamesAndAddresses) {
  // A damaged file may hold two comms of one name or two devices of one
  // address; only the first of each can be addressed, and the walk ends.
  RefHolder<ProjectMgr> project(CreateProjectMgr());
  RefHolder<ControllerDef> a = CreateControllerDef(kControllerNetwork, false, "A");
  // The third comm has the address of the first. If the walk handed out that Cord, the next step
  // would find the first x again, go on to y, and circle for ever. The devices 3, 4, 3 set the
  // same trap one level down, and the second controller A does so at the top.
  for (const char *name : {"x", "y", "x"}) {
    RefHolder<CommDef> comm = CreateCommDef(0, false, name);
    for (int32_t address : {3, 4, 3})
      comm->InsertDevice(CreateDeviceDef(kModelMBDev, "M", address, 0), -1);
    a->InsertComm(comm, -1);
  }
  project->AddController(a);
  project->AddController(CreateControllerDef(kControllerNetwork, false, "A"));
  std::vector<std::string> visited;
  std::function<void(const Cord &)> walk = [&](const Cord &node) {
    for (Cord child = project->GetFirstChildCord(node); !child.IsEmpty(); child = project->GetNextSiblingCord(child)) {
      // Ten visits are expected, so the limit is reached only by a walk that circles, and turns an
      // endless loop into a failure.
      ASSERT_LT(visited.size(), 100u);
      visited.emplace_back(child.ToText());
      walk(child);
    }
  };
  walk(Cord());
  EXPECT_EQ(visited, (std::vector<std::string>{"A", "A.InternalComm", "A.InternalComm.DevAddr(247)",
                                               "A.InternalComm.DevAddr(247).Blk(ADD)", "A.x", "A.x.DevAddr(3)",
                                               "A.x.DevAddr(4)", "A.y", "A.y.DevAddr(3)", "A.y.DevAddr(4)"}));
  char text[64];
  Cord deep = At("A", "x", 3, "b");
  // A level far beyond those a Cord has must give an empty text.
  deep.SetLevel(1 << 30);
  EXPECT_STREQ(project->GetCordText(text, sizeof text, deep, 1), "");
}

TEST_F(Project, MakesUniqueControllerNames) {
  RefHolder<ProjectMgr> project(CreateProjectMgr());
  // With no such name in use, the plain base is returned without a number.
  EXPECT_STREQ(project->NewControllerName(), "Controller");
  project->AddController(CreateControllerDef(kControllerNetwork, false, "Controller"));
  project->AddController(CreateControllerDef(kControllerNetwork, false, "Controller_1"));
  // Controller and Controller_1 are both taken, so the count goes on to _2.
  EXPECT_STREQ(project->NewControllerName(), "Controller_2");
  project->AddController(CreateControllerDef(kControllerNetwork, false, "Pump9"));
  // A base that already ends in a number counts on from it, so Pump9 leads to Pump10 and not to
  // Pump9_1.
  EXPECT_STREQ(project->MakeUniqueName("Pump9"), "Pump10");
  EXPECT_STREQ(project->NewControllerNameForModel(kModelSaberE), "SaberE");
  EXPECT_STREQ(project->NewControllerNameForModel(28), "HarrowE");
  EXPECT_STREQ(project->NewControllerNameForModel(kModelMarloE), "MARLOE");
  EXPECT_STREQ(project->NewControllerNameForModel(3), "ESP Saber");

  // Takes Full and Full_1 to Full_99, a hundred names in all. No number is left to try, and the
  // answer is the fixed text "----", which a caller has to recognise as a failure.
  project->AddController(CreateControllerDef(kControllerNetwork, false, "Full"));
  for (int i = 1; i < 100; ++i)
    project->AddController(CreateControllerDef(kControllerNetwork, false, ("Full_" + std::to_string(i)).c_str()));
  EXPECT_STREQ(project->MakeUniqueName("Full"), "----");
}

// Every name MakeUniqueName makes fits a Cord (47 characters): the number
// stays whole and the text before it gives way, so the controller named so
// is found again by its Cord. Names that fit keep the plain numbering.
TEST_F(Project, UniqueControllerNamesFitACord) {
  const std::string a45(45, 'a'), a46(46, 'a'), a47(47, 'a'), a60(60, 'a');
  // Each expected name that had to be cut comes out at exactly 47 characters: 45 letters and "_1",
  // or 44 and "_10". For 46 letters and a 9, counting on to 10 needs one character more, so one
  // letter is dropped and 45 remain.
  struct Case {
    const char *what;
    std::vector<std::string> taken;
    std::string base, expected;
  } cases[] = {
      {"47 letters taken: _1 after 45", {a47}, a47, a45 + "_1"},
      {"the cut name taken too: _2", {a47, a45 + "_1"}, a47, a45 + "_2"},
      {"two digits: the text gives way again", {a47, a45 + "_1", a45 + "_2", a45 + "_3", a45 + "_4", a45 + "_5",
                                                a45 + "_6", a45 + "_7", a45 + "_8", a45 + "_9"},
       a47, std::string(44, 'a') + "_10"},
      {"a number of the base counts on", {a46 + "9"}, a46 + "9", a45 + "10"},
      {"a free base longer than a Cord is cut", {}, a60, a47},
      {"a long base keeps its number", {}, a60 + "7", a46 + "7"},
      {"a name that fits is kept", {a45}, a45, a45 + "_1"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RefHolder<ProjectMgr> project(CreateProjectMgr());
    for (const std::string &name : c.taken)
      project->AddController(CreateControllerDef(kControllerNetwork, false, name.c_str()));
    const std::string made = project->MakeUniqueName(c.base.c_str());
    EXPECT_EQ(made, c.expected);
    EXPECT_LE(made.size(), 47u);
    // Adds a controller under the name just made and looks it up twice, with the Cord the
    // controller gives for itself and with one built from the text. A name too long for a Cord
    // would be cut there and no longer match.
    ControllerDef *added = project->AddController(CreateControllerDef(kControllerNetwork, false, made.c_str()));
    Cord cord;
    added->GetControllerCord(cord);
    EXPECT_EQ(project->GetControllerByCord(cord), added);
    EXPECT_EQ(project->GetControllerByCord(At(made.c_str())), added);
  }
}

TEST_F(Project, ControllersTheirRunTimesAndDeletion) {
  RefHolder<ProjectMgr> project(CreateProjectMgr());
  project->AddController(CreateControllerDef(kControllerNetwork, false, "A"));
  project->InsertController(CreateControllerDef(kControllerNetwork, false, "B"), 0);
  // The list has two entries, so index 5 is beyond it and the controller is not added to it.
  project->InsertController(CreateControllerDef(kControllerNetwork, false, "Lost"), 5);
  EXPECT_EQ(project->ControllerCount(), 2);
  EXPECT_STREQ(project->GetController(0)->GetName(), "B");
  // An insert beyond the list still makes the run time.
  EXPECT_NE(project->GetControllerRT(At("Lost")), nullptr);
  EXPECT_TRUE(project->IsChanged());
  const char *error = nullptr;
  // Saved only to clear the changed flag, so that the refused deletions below can be seen to leave
  // it clear.
  ASSERT_TRUE(project->SaveAs((home / "controllers.prj").c_str(), &error)) << (error ? error : "");
  ASSERT_FALSE(project->IsChanged());

  // One index on each side of the valid range 0 to 1.
  project->DeleteController(-1);
  project->DeleteController(2);
  EXPECT_FALSE(project->IsChanged());
  EXPECT_EQ(project->ControllerCount(), 2);

  ControllerRT *runTime = project->GetControllerRT(At("A"));
  ASSERT_NE(runTime, nullptr);
  // Moves the run time to the new name and keeps the object itself. The definition is not renamed
  // by this call, which is why At("A") still deletes it at the end.
  project->UpdateRefs(At("A"), At("A2"));
  EXPECT_EQ(project->GetControllerRT(At("A2")), runTime);
  EXPECT_EQ(project->GetControllerRT(At("A")), nullptr);

  // Recreating needs a controller of that name; without one, no run time appears.
  project->RecreateControllerRT(At("Nobody"));
  EXPECT_EQ(project->GetControllerRT(At("Nobody")), nullptr);
  project->RecreateControllerRT(At("B"));
  ASSERT_NE(Recorded(project->GetControllerRT(At("B"))), nullptr);
  // The recorder keeps the factory call as text, which shows what kind of connection was asked for
  // and with which values.
  EXPECT_EQ(Recorded(project->GetControllerRT(At("B")))->call, "RemoteDirect(localhost, 8150, )");

  project->DeleteController(project->FindController("B"));
  EXPECT_TRUE(project->IsChanged());
  EXPECT_EQ(project->ControllerCount(), 1);
  EXPECT_EQ(project->GetControllerRT(At("B")), nullptr);

  ControllerDef *a = project->GetController(0);
  a->InsertComm(CreateCommDef(0, false, "bus"), -1);
  a->GetComm(1)->InsertDevice(CreateDeviceDef(kModelRerov5A, "R", 3, 0), -1);
  // Deletes from the bottom of the tree upwards. Each call returns the kind it removed, and the
  // repeated call for the bus returns 0 because nothing is there any more. The one comm left in
  // between is the InternalComm.
  EXPECT_EQ(project->DeleteByCord(At("A", "bus", 3)), kDefDevice);
  EXPECT_EQ(a->GetComm(1)->DeviceCount(), 0);
  EXPECT_EQ(project->DeleteByCord(At("A", "bus")), kDefComm);
  EXPECT_EQ(a->CommCount(), 1);
  EXPECT_EQ(project->DeleteByCord(At("A", "bus")), 0);
  EXPECT_EQ(project->DeleteByCord(At("A")), kDefController);
  EXPECT_EQ(project->ControllerCount(), 0);
}

// A controller added, inserted or removed is a change the user would lose
// unasked; a project just opened holds none, and a call that adds or removes
// nothing makes none.
TEST_F(Project, AddingInsertingOrRemovingAControllerChangesTheProject) {
  RefHolder<ProjectMgr> source(CreateProjectMgr());
  source->AddController(CreateControllerDef(kControllerNetwork, false, "Plant"));
  EXPECT_TRUE(source->IsChanged()) << "a new project with a controller added";
  const std::string path = home / "site.prj";
  const char *error = nullptr;
  ASSERT_TRUE(source->SaveAs(path.c_str(), &error)) << (error ? error : "");
  ASSERT_FALSE(source->IsChanged());

  const auto network = [](const char *name) { return CreateControllerDef(kControllerNetwork, false, name); };
  // Every case starts from a file holding one controller. Index 1 is therefore the end of the
  // list, where an insert is allowed and a delete is not, and index 2 is beyond it, where an
  // insert is refused.
  struct Case {
    const char *what;
    std::function<void(ProjectMgr &)> act;
    int32_t controllers;
    bool changed;
  } cases[] = {
      {"added", [&](ProjectMgr &p) { p.AddController(network("Annex")); }, 2, true},
      {"inserted first", [&](ProjectMgr &p) { p.InsertController(network("Annex"), 0); }, 2, true},
      {"inserted last", [&](ProjectMgr &p) { p.InsertController(network("Annex"), 1); }, 2, true},
      {"inserted beyond the list", [&](ProjectMgr &p) { p.InsertController(network("Annex"), 2); }, 1, false},
      {"the default controller made", [](ProjectMgr &p) { p.GetDefaultController(); }, 2, true},
      {"deleted", [](ProjectMgr &p) { p.DeleteController(0); }, 0, true},
      {"deleted out of range", [](ProjectMgr &p) { p.DeleteController(1); }, 1, false},
      {"deleted by its Cord", [](ProjectMgr &p) { p.DeleteByCord(At("Plant")); }, 0, true},
      {"a stranger deleted by its Cord", [](ProjectMgr &p) { p.DeleteByCord(At("Nobody")); }, 1, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RefHolder<ProjectMgr> project(CreateProjectMgr());
    // Opened anew for each case, so that the flag starts clear and the cases cannot affect one
    // another.
    ASSERT_TRUE(project->OpenProject(path.c_str(), 0, &error)) << (error ? error : "");
    EXPECT_FALSE(project->IsChanged()) << "a project just opened";
    c.act(*project);
    EXPECT_EQ(project->ControllerCount(), c.controllers);
    EXPECT_EQ(project->IsChanged(), c.changed);
  }
}

TEST_F(Project, UsersHomePageAndPages) {
  RefHolder<ProjectMgr> project(CreateProjectMgr());
  // The home page is already empty, so setting it to empty is no change; only a different value
  // sets the flag.
  project->SetHomePage("");
  EXPECT_FALSE(project->IsChanged());
  project->SetHomePage("Main.htm");
  EXPECT_TRUE(project->IsChanged());
  project->AddUser(std::string(200, 'n').c_str(), "p", "h");
  // A name that is too long is cut without an error, here from 200 characters to 127.
  EXPECT_EQ(std::strlen(project->GetUser(0)->Name), 127u);
  EXPECT_EQ(project->GetUser(1), nullptr);
  // There is one user, so index 4 is out of range and the call does nothing.
  project->DeleteUser(4);
  EXPECT_EQ(project->UserCount(), 1);
  project->DeleteUser(0);
  EXPECT_EQ(project->UserCount(), 0);

  PageDef *page = project->NewPage("Main");
  EXPECT_EQ(project->GetPage(0), page);
  EXPECT_FALSE(project->IsPageNameFree("Main"));
  // Page names differ by letter case, so "main" is free although "Main" exists.
  EXPECT_TRUE(project->IsPageNameFree("main"));
  EXPECT_EQ(project->GetPage(1), nullptr);
  project->DeletePage(1);
  EXPECT_EQ(project->PageCount(), 1);
  project->DeletePage(0);
  EXPECT_EQ(project->PageCount(), 0);
}

TEST_F(Project, TheOpenProjectIsReachedThroughItsHolder) {
  theProjectMgr.reset(CreateProjectMgr());
  theProjectMgr->AddController(CreateControllerDef(kControllerNetwork, false, "Remote"));
  EXPECT_EQ(theProjectMgr->ControllerCount(), 1);
  // Resetting the holder to a new project lets go of the old one, so nothing of its controllers
  // may show.
  theProjectMgr.reset(CreateProjectMgr());
  EXPECT_EQ(theProjectMgr->ControllerCount(), 0);
  // The holder is global and the fixture does not clear it, so it is emptied here for the tests
  // that follow.
  theProjectMgr.reset();
}

// The project's thread: without a poster every thread reads the project
// itself; with one, only the thread that installed it, and work posted from
// elsewhere reaches the poster.
TEST(ProjectThread, OnlyThePostersThreadReadsThePagesOnceOneIsInstalled) {
  // Asks a question on a new thread and returns its answer. The join comes before the answer is
  // read, so neither the answer nor the queue filled below needs a lock.
  const auto elsewhere = [](auto &&question) {
    bool answer = false;
    std::thread other([&] { answer = question(); });
    other.join();
    return answer;
  };
  EXPECT_TRUE(OnProjectThread());
  EXPECT_TRUE(elsewhere([] { return OnProjectThread(); }));
  // Without a poster there is nowhere to send the work, and the caller learns this from the false
  // result.
  EXPECT_FALSE(PostToProjectThread([] {}));

  std::vector<std::function<void()>> queued;
  // This poster only stores the work, so the test can show that posting and running are separate
  // steps. The thread that makes this call becomes the project's thread.
  SetProjectThreadPoster([&](std::function<void()> work) {
    queued.push_back(std::move(work));
    return true;
  });
  EXPECT_TRUE(OnProjectThread());
  EXPECT_FALSE(elsewhere([] { return OnProjectThread(); }));
  int ran = 0;
  EXPECT_TRUE(elsewhere([&] { return PostToProjectThread([&] { ++ran; }); }));
  ASSERT_EQ(queued.size(), 1u);
  // Runs the stored work here, on the thread that installed the poster. Until this line the
  // counter must still be 0.
  queued.front()();
  EXPECT_EQ(ran, 1);

  // The poster refers to the local queue, so it has to be removed before the test returns.
  // Removing it also brings back the first state, in which any thread may read the project.
  SetProjectThreadPoster(nullptr);
  EXPECT_TRUE(elsewhere([] { return OnProjectThread(); }));
  EXPECT_FALSE(PostToProjectThread([] {}));
}
