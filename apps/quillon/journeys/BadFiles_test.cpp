// Journey: bad files meet an open project. The user opens a project file
// cut in half and a file that is no project at all, then saves into a
// folder that has become read-only: each time a clear message, the bad
// file as it was, and the open project untouched, its changes still there
// to be saved once the folder can be written again. A copy of the site
// damaged inside is refused saying where, and the site stays open.
#include "JourneyKit_test.h"


#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

/// Files written while the scope lives are written as a user without the
/// right to write where root may (root writes into read-only folders):
/// the effective user and group are "nobody" meanwhile.
class AsOrdinaryUser {
public:
  AsOrdinaryUser() {
    if (::geteuid() != 0)
      return;
    changed_ = ::setegid(65534) == 0 && ::seteuid(65534) == 0;
  }
  ~AsOrdinaryUser() {
    if (changed_) {
      [[maybe_unused]] const int user = ::seteuid(0);
      [[maybe_unused]] const int group = ::setegid(0);
    }
  }
  AsOrdinaryUser(const AsOrdinaryUser &) = delete;
  AsOrdinaryUser &operator=(const AsOrdinaryUser &) = delete;

private:
  bool changed_ = false;
};

class BadFilesJourney : public journey::JourneyTest {};

TEST_F(BadFilesJourney, BrokenFilesAndAReadOnlyFolderLeaveTheOpenProjectAsItWas) {
  // The site in a folder of its own, open to every user, as a shared one is.
  TempFolder folder;
  ASSERT_EQ(::chmod(folder.Path().c_str(), 0777), 0);
  // The program's data folder is the user's own, wherever the project is:
  // a save keeps the simulated values there.
  const std::filesystem::path data = std::filesystem::path(DataFolder()).parent_path();
  ASSERT_EQ(::chmod(data.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(data.parent_path().c_str(), 0711), 0);
  const std::string site = folder.Path() + "Site.prj";
  SaveSiteProject(site);
  ASSERT_EQ(::chmod(site.c_str(), 0666), 0);
  const std::string good = Bytes(site);
  ASSERT_GT(good.size(), 64u);
  const std::string half = folder.Path() + "Half.prj";
  std::ofstream(half, std::ios::binary) << good.substr(0, good.size() / 2);
  const std::string notes = folder.Path() + "Notes.prj";
  std::ofstream(notes, std::ios::binary) << "Boiler room: check the pressure every Monday.\n";

  Step("start the program on the site and add a viewer page");
  ASSERT_NE(Start(site), nullptr);
  AddViewerPage("Annex");
  if (HasFatalFailure())
    return;
  const std::string title = Title();

  struct BadFile {
    std::string file;
    const char *what;
    const char *says;
  };
  for (const auto &[file, what, says] : {BadFile{half, "a project cut in half", "damaged"},
                                         BadFile{notes, "a text file", "not a Quillon Project file"}}) {
    Step(std::string("Project > Open, cancelled at the save offer (before ") + what + ")");
    const std::string before = Bytes(file);
    bool offered = false;
    AnswerSaveOffer(kPromptCancel, &offered); // the changes stay unsaved, nothing opens
    ASSERT_TRUE(Menu(kCmdOpenProject));
    EXPECT_TRUE(offered) << "the changed project offers to save first";

    Step(std::string("Project > Open of ") + what + ", the changes not saved");
    // The offer answered No: a good file would replace the open project; a
    // bad one must leave it as it is.
    AnswerSaveOffer(1051);
    ChooseFile(file);
    std::string message, caption;
    AnswerError(&message, &caption);
    ASSERT_TRUE(Menu(kCmdOpenProject));
    EXPECT_EQ(caption, "Can't open project");
    EXPECT_NE(message.find(says), std::string::npos) << "the box says why: " << message;
    EXPECT_EQ(harness_.pending(), 0u) << "an error box said so";
    EXPECT_EQ(Bytes(file), before) << "the bad file is as it was";
    EXPECT_EQ(Title(), title) << "the open project stays";
    EXPECT_NE(Node({"Harbour", "Sim", "Boiler"}), nullptr) << TreeText();
    EXPECT_NE(Node({"Viewer Pages", "Annex"}), nullptr) << "the unsaved change stays\n" << TreeText();
    EXPECT_EQ(Bytes(site), good);
  }

  Step("Project > Save into the folder made read-only");
  ASSERT_EQ(::chmod(folder.Path().c_str(), 0555), 0);
  ASSERT_EQ(::chmod(site.c_str(), 0444), 0);
  std::string message, caption;
  AnswerError(&message, &caption);
  {
    AsOrdinaryUser user;
    ASSERT_TRUE(Menu(kCmdSaveProject));
  }
  EXPECT_EQ(harness_.pending(), 0u) << "an error box said the save failed";
  EXPECT_FALSE(message.empty()) << "the box says why";
  EXPECT_EQ(Bytes(site), good) << "the project file is as it was";
  for (const std::string &name : FolderEntries(folder.Path()))
    EXPECT_TRUE(name == "Site.prj" || name == "Half.prj" || name == "Notes.prj") << "left behind: " << name;
  EXPECT_NE(Node({"Viewer Pages", "Annex"}), nullptr) << TreeText();

  Step("Project > Save once the folder can be written again");
  ASSERT_EQ(::chmod(folder.Path().c_str(), 0777), 0);
  ASSERT_EQ(::chmod(site.c_str(), 0666), 0);
  {
    AsOrdinaryUser user;
    ASSERT_TRUE(Menu(kCmdSaveProject));
  }
  EXPECT_NE(Bytes(site), good) << "saved now";

  Step("Project > Open of the saved site: the change is in it");
  ChooseFile(site);
  ASSERT_TRUE(Menu(kCmdOpenProject));
  EXPECT_NE(Node({"Viewer Pages", "Annex"}), nullptr) << TreeText();
  EXPECT_NE(Node({"Harbour", "Sim", "Boiler"}), nullptr) << TreeText();

  Step("Exit without changes");
  ASSERT_TRUE(Menu(kCmdExit));
  EXPECT_FALSE(Running());
  window_ = nullptr;
}

TEST_F(BadFilesJourney, ADamagedCopyOfTheSiteIsRefusedSayingWhereAndChangesNothing) {
  TempFolder folder;
  const std::string site = folder.Path() + "Site.prj";
  SaveSiteProject(site);
  const std::string good = Bytes(site);
  // A copy whose first AV block record (Boiler's Setpoint) has a length
  // that reads negative, as a damaged copy of the file had it.
  const std::string av = {static_cast<char>(0x51), static_cast<char>(0x04), 0, 0, 126, 0, 0, 0}; // 1105, 126
  const size_t header = good.find(av, 12);
  ASSERT_NE(header, std::string::npos);
  std::string damaged = good;
  damaged[header + 11] = static_cast<char>(damaged[header + 11] ^ 0xFF);
  const std::string copy = folder.Path() + "Damaged.prj";
  std::ofstream(copy, std::ios::binary) << damaged;

  Step("start the program on the site");
  ASSERT_NE(Start(site), nullptr);
  const std::string title = Title();
  const std::string tree = TreeText();

  Step("Project > Open of the damaged copy");
  ChooseFile(copy);
  std::string message, caption;
  AnswerError(&message, &caption);
  ASSERT_TRUE(Menu(kCmdOpenProject));
  EXPECT_EQ(harness_.pending(), 0u) << "an error box said the copy is damaged";
  EXPECT_EQ(caption, "Can't open project");
  EXPECT_NE(message.find("damaged"), std::string::npos) << message;
  EXPECT_NE(message.find("record 1105 at byte " + std::to_string(header)), std::string::npos)
      << "the box says where: " << message;
  EXPECT_EQ(Bytes(copy), damaged) << "the damaged copy is as it was";
  EXPECT_EQ(Bytes(site), good);
  EXPECT_EQ(Title(), title) << "the site stays open";
  EXPECT_EQ(TreeText(), tree) << "nothing of the copy is loaded";

  Step("Project > Save: the site is written as it was");
  ASSERT_TRUE(Menu(kCmdSaveProject));
  EXPECT_EQ(Bytes(site), good);

  Step("Exit without changes");
  ASSERT_TRUE(Menu(kCmdExit));
  EXPECT_FALSE(Running());
  window_ = nullptr;
}

} // namespace
