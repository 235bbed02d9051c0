// The stand-alone viewer file: its layout, a damaged or missing file, and a
// failed write that leaves the previous file in place.
#include "project/ViewerFile.h"

#include "base/TestPeer.h"
#include "pages/PageFile.h"
#include "pages/PageFixtures_test.h"
#include "project/ControllerDef.h"
#include "project/ProjectData.h"
#include "project/ProjectFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <vector>

using pagefixtures::BusyPage;
using Bytes = std::vector<uint8_t>;
using pagefixtures::FileBytes;
using pagefixtures::WriteBytes;

namespace {

// Stands in for the project that owns what a read creates. It counts change notices, fills a cord
// with the controller's name alone and finds no block for any cord, so reading a page needs no
// real project behind it.
class FakeProjectParent : public ProjectParent {
public:
  void ControllerDefChanged(int32_t) override { ++changes; }
  void GetControllerCord(Cord &out, ControllerDef *controller, const DefStamps &) override {
    out.SetController(controller->GetName());
  }
  void PageDefChanged() override { ++changes; }
  FncBlkDef *GetBlockByCord(const Cord &) override { return nullptr; }

  int changes = 0;
};

// A page's record 6500 as it stores, for comparing two pages whole.
Bytes Stored(const PageDef &page) { return pagefixtures::StoredPage(page); }

// Covers paths that fail at the open itself, before any byte is read or written. They must give
// the open error and not the text for a damaged file.
TEST(ViewerFile, MissingFilesAndFoldersCannotBeOpened) {
  TempFolder temp;
  ProjectData data;
  FakeProjectParent project;
  char home[kViewerHomePageSize] = {};
  uint64_t value = 0;
  uint8_t flag = 0;
  // The absent file is tried for reading only, because a write to that path would create it. The
  // other paths are a missing folder, a folder in place of a file, and an empty path.
  for (const std::string &path : {temp / "absent.prv", temp / "no/such/folder/s.prv", temp.Path(), std::string()}) {
    const char *error = nullptr;
    EXPECT_FALSE(ReadViewerFile(path.c_str(), home, value, flag, data, &project, &error)) << path;
    EXPECT_STREQ(error, "Can't open file");
  }
  for (const std::string &path : {temp / "no/such/folder/s.prv", temp.Path(), std::string()}) {
    const char *error = nullptr;
    EXPECT_FALSE(WriteViewerFile(path.c_str(), "Home", 1, 2, data, &error)) << path;
    EXPECT_STREQ(error, "Can't open file");
  }
  // A refused write must not leave its temporary file behind in the folder either.
  EXPECT_TRUE(FolderEntries(temp.Path()).empty());
}

TEST(ViewerFile, AFailedWriteLeavesThePreviousFileAsItWas) {
  TempFolder temp;
  ProjectData data;
  // The page makes this project more than 64 bytes larger than the empty one, which the size limit
  // below relies on: the small file would fit, this one does not.
  data.Pages.push_back(BusyPage(nullptr));
  const std::string viewerPath = temp / "site.prv";
  ProjectData empty;
  ASSERT_TRUE(WriteViewerFile(viewerPath.c_str(), "Small", 7, 1, empty, nullptr));
  const Bytes oldViewer = FileBytes(viewerPath);
  {
    // Room for the small file, not for the big one: the disk fills up.
    ScopedFileSizeLimit limit(oldViewer.size() + 64);
    const char *error = nullptr;
    EXPECT_FALSE(WriteViewerFile(viewerPath.c_str(), "Plant", 8, 2, data, &error));
    EXPECT_STREQ(error, "Can't write file");
  }
  EXPECT_EQ(FileBytes(viewerPath), oldViewer);
  // The single entry shows that the half-written temporary file was removed after the failure.
  EXPECT_EQ(FolderEntries(temp.Path()), (std::vector<std::string>{"site.prv"}));
  // Once there is room again the same write goes through.
  EXPECT_TRUE(WriteViewerFile(viewerPath.c_str(), "Plant", 8, 2, data, nullptr));
}

// Puts something into each list the tests look at, so a reader that loses its place in one part
// shows up in the parts after it.
ProjectData SampleProject() {
  ProjectData data;
  data.Controllers.push_back(CreateControllerDef(kControllerNetwork, false, "NC1"));
  data.Pages.push_back(BusyPage(nullptr));
  data.Pages.push_back(CreatePageDef(nullptr, "Second"));
  data.Users.emplace_back(new UserRec("Admin", "pw", "Plant.htm"));
  // The length 4 leaves out the terminator of the literal, so the blob reads back with size 4.
  data.Images["logo.png"] = RefHolder<Blob>(CreateBlobCopy("PNG!", 4));
  std::strcpy(data.HomePage, "Plant.htm");
  return data;
}

TEST(ViewerFile, HeaderProjectAndFlagReadBack) {
  TempFolder temp;
  ProjectData data = SampleProject();
  const std::string path = temp / "site.prv";
  // Eight different bytes make a swapped order or a shifted field visible: the low byte 08 must
  // come first in the file, at offset 256.
  const uint64_t value = 0x0102030405060708ull;
  const char *error = nullptr;
  ASSERT_TRUE(WriteViewerFile(path.c_str(), "Plant", value, 0xA5, data, &error));

  const Bytes file = FileBytes(path);
  uint8_t *image = nullptr;
  int32_t length = 0;
  // The expected project record comes from the in-memory writer, so the test needs no knowledge of
  // the record's inner format. The caller owns the returned buffer and frees it with delete[].
  SaveProjectToMemory(&image, &length, data);
  const Bytes project(image, image + length);
  delete[] image;
  ASSERT_EQ(file.size(), 256u + 8u + project.size() + 1u);
  EXPECT_STREQ(reinterpret_cast<const char *>(file.data()), "Plant");
  // "Plant" takes 5 bytes of the field, which leaves 256 - 5 = 251 zeros.
  EXPECT_EQ(std::count(file.begin() + 5, file.begin() + 256, 0), 251); // zero-padded
  EXPECT_EQ(Bytes(file.begin() + 256, file.begin() + 264), (Bytes{8, 7, 6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(Bytes(file.begin() + 264, file.end() - 1), project);
  EXPECT_EQ(file.back(), 0xA5);

  ProjectData read;
  FakeProjectParent parent;
  char home[kViewerHomePageSize];
  // The buffer starts without any zero byte, so the terminator found below must have come from the
  // reader.
  std::memset(home, 'x', sizeof home);
  uint64_t readValue = 0;
  uint8_t flag = 0;
  ASSERT_TRUE(ReadViewerFile(path.c_str(), home, readValue, flag, read, &parent, &error));
  EXPECT_STREQ(home, "Plant");
  EXPECT_EQ(readValue, value);
  EXPECT_EQ(flag, 0xA5);
  ASSERT_EQ(read.Controllers.size(), 1u);
  EXPECT_STREQ(read.Controllers[0]->GetName(), "NC1");
  ASSERT_EQ(read.Pages.size(), 2u);
  // Pages are compared in their stored form, which covers whatever a page stores without a list of
  // its fields here.
  EXPECT_EQ(Stored(*read.Pages[0]), Stored(*data.Pages[0]));
  EXPECT_STREQ(read.Pages[1]->GetName(), "Second");
  ASSERT_EQ(read.Users.size(), 1u);
  EXPECT_STREQ(read.Users[0]->Password, "pw");
  EXPECT_STREQ(read.HomePage, "Plant.htm");
  // The assertion ends the test when the image is absent, before the next line dereferences its
  // entry.
  ASSERT_EQ(read.Images.count("logo.png"), 1u);
  EXPECT_EQ(read.Images["logo.png"]->Size(), 4);
}

TEST(ViewerFile, DamagedFilesGiveAClearError) {
  TempFolder temp;
  ProjectData data = SampleProject();
  const std::string path = temp / "site.prv";
  // 300 characters do not fit the 256-byte field. The write must still succeed and keep the later
  // parts at their offsets, which the cuts below depend on.
  ASSERT_TRUE(WriteViewerFile(path.c_str(), std::string(300, 'H').c_str(), 5, 6, data, nullptr));
  const Bytes whole = FileBytes(path);
  // A home page field without terminator reads as 255 characters.
  {
    Bytes unterminated = whole;
    // Even the last byte of the field is now a letter. The reader has to give up index 255 for the
    // terminator, so 255 letters remain.
    std::memset(unterminated.data(), 'H', 256);
    WriteBytes(path, unterminated);
    ProjectData read;
    FakeProjectParent parent;
    char home[kViewerHomePageSize];
    uint64_t value = 0;
    uint8_t flag = 0;
    ASSERT_TRUE(ReadViewerFile(path.c_str(), home, value, flag, read, &parent, nullptr));
    EXPECT_EQ(std::string(home), std::string(255, 'H'));
  }
  Bytes notProject = whole;
  // Offset 264 is 256 + 8, the first byte of the project record. Changing it spoils the type
  // number that the project reader checks.
  notProject[264] ^= 0xff;
  struct Case {
    const char *what;
    Bytes bytes;
    const char *error;
  };
  // Byte 260 lies within the value (256 to 263), 264 leaves no record at all, and 270 is 6 bytes
  // into its 12-byte header. At 300 the header is whole, so the project reader's own text appears,
  // and it counts from the start of the file, not of the record.
  const std::vector<Case> cases = {
      {"empty", {}, kViewerFileDamaged},
      {"ends inside the value", Bytes(whole.begin(), whole.begin() + 260), kViewerFileDamaged},
      {"ends before the project", Bytes(whole.begin(), whole.begin() + 264), kViewerFileDamaged},
      {"ends inside the project's header", Bytes(whole.begin(), whole.begin() + 270), kViewerFileDamaged},
      {"ends inside the project", Bytes(whole.begin(), whole.begin() + 300),
       "The project file is damaged: it ends at byte 300, inside the project record"},
      {"no flag byte", Bytes(whole.begin(), whole.end() - 1), kViewerFileDamaged},
      {"no project record", notProject, "File is not a Quillon Project file"},
  };
  for (const Case &c : cases) {
    WriteBytes(path, c.bytes);
    // Each case reads into fresh objects, so nothing left by one failed read can reach the next.
    ProjectData read;
    FakeProjectParent parent;
    char home[kViewerHomePageSize];
    uint64_t value = 0;
    uint8_t flag = 0;
    const char *error = nullptr;
    EXPECT_FALSE(ReadViewerFile(path.c_str(), home, value, flag, read, &parent, &error)) << c.what;
    EXPECT_STREQ(error, c.error) << c.what;
  }
}

// Checks the layout with a second, independent reader, so an error shared by the C++ writer and
// reader would still show.
TEST(ViewerFilePeer, PythonWalksTheFileLayout) {
  if (!HavePython())
    GTEST_SKIP() << "python3 is not available";
  TempFolder temp;
  ProjectData data = SampleProject();
  ASSERT_TRUE(WriteViewerFile((temp / "s.prv").c_str(), "Plant", 0x1122334455667788ull, 0x5A, data, nullptr));
  // The script reads the value as 8 little-endian bytes at 256 and a 12-byte record header at 264.
  // The header's last number is the length of what follows it, so 264 + 12 + length + 1 flag byte
  // must equal the file size.
  const std::string script = R"(
import struct, sys
prv = open(sys.argv[1], 'rb').read()
home = prv[:256].split(b'\0')[0].decode()
value, = struct.unpack_from('<Q', prv, 256)
t, v, l = struct.unpack_from('<IIi', prv, 264)
print('prv', home, hex(value), t, 264 + 12 + l + 1 == len(prv), prv[-1])
)";
  temp.Write("walk.py", script);
  auto output = RunPeer("python3 " + (temp / "walk.py") + " " + (temp / "s.prv"));
  ASSERT_TRUE(output.has_value());
  // The flag prints in decimal: 0x5A is 5 * 16 + 10 = 90.
  EXPECT_EQ(*output, "prv Plant 0x1122334455667788 1123456789 True 90\n");
}

} // namespace
