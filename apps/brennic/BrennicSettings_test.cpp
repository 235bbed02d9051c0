// The tool's settings files: the window's record as stored, short and
// foreign files, the pages' raw records, and owner-only atomic writes.
#include "brennic/BrennicSettings.h"

#include "base/ProgramFolders.h"
#include "base/TestPeer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>

namespace {

BrennicSettings ChangedSettings() {
  BrennicSettings s;
  s.comPort = 4;
  s.rate = 5;
  s.page = 3;
  s.address = 17;
  std::strcpy(s.gatewayHost, "10.1.2.3");
  s.gatewayPort = 1502;
  s.kind = 2;
  s.base = 1;
  std::strcpy(s.meshelUser, "engineer");
  std::strcpy(s.meshelPassword, "p4ss");
  std::strcpy(s.meshelHost, "gw.example");
  s.meshelPort = 8080;
  s.meshelId = 9;
  s.meshelTcp = 1;
  return s;
}

TEST(BrennicSettings, RecordLayout) {
  const std::vector<uint8_t> bytes = BrennicSettingsBytes(ChangedSettings());
  ASSERT_EQ(12u + 1061u, bytes.size());
  const uint8_t header[12] = {0, 0, 0, 0, 200, 0, 0, 0, 0x25, 0x04, 0, 0};
  EXPECT_EQ(0, std::memcmp(header, bytes.data(), 12));
  // Field offsets in the body: address at 12, the gateway host at 16, the
  // kind at 276, the Meshel password at 540, the TCP flag last.
  EXPECT_EQ(17, bytes[12 + 12]);
  EXPECT_EQ(0, std::memcmp("10.1.2.3", &bytes[12 + 16], 9));
  EXPECT_EQ(2, bytes[12 + 276]);
  EXPECT_EQ(0, std::memcmp("p4ss", &bytes[12 + 540], 5));
  EXPECT_EQ(1, bytes.back());

  BrennicSettings read;
  ReadBrennicSettings(bytes.data(), bytes.size(), read);
  EXPECT_EQ(bytes, BrennicSettingsBytes(read));
}

TEST(BrennicSettings, ShortAndForeignFilesKeepDefaults) {
  std::vector<uint8_t> bytes = BrennicSettingsBytes(ChangedSettings());
  struct Case {
    const char *what;
    size_t size;
    int32_t address;   // field 4
    int32_t kind;      // field 7
    uint8_t meshelTcp; // field 14
  };
  const Case cases[] = {
      {"header only", 12, 1, 0, 0},
      {"four fields", 12 + 16, 17, 0, 0},
      {"a cut text keeps its default", 12 + 16 + 100, 17, 0, 0},
      {"all but the flag", 12 + 1060, 17, 2, 0},
      {"whole", bytes.size(), 17, 2, 1},
  };
  for (const Case &c : cases) {
    BrennicSettings s;
    ReadBrennicSettings(bytes.data(), c.size, s);
    EXPECT_EQ(c.address, s.address) << c.what;
    EXPECT_EQ(c.kind, s.kind) << c.what;
    EXPECT_EQ(c.meshelTcp, s.meshelTcp) << c.what;
  }
  {
    BrennicSettings s;
    ReadBrennicSettings(bytes.data(), 12 + 100, s);
    EXPECT_STREQ("localhost", s.gatewayHost);
  }
  // Another type and version read the same; unterminated texts end inside.
  bytes[0] = 7;
  bytes[4] = 1;
  std::memset(&bytes[12 + 16], 'x', 256);
  BrennicSettings s;
  ReadBrennicSettings(bytes.data(), bytes.size(), s);
  EXPECT_EQ(2, s.kind);
  EXPECT_EQ(255u, std::strlen(s.gatewayHost));
  // A body length in the header shorter than the file bounds the body.
  bytes[8] = 16;
  bytes[9] = 0;
  BrennicSettings bounded;
  ReadBrennicSettings(bytes.data(), bytes.size(), bounded);
  EXPECT_EQ(17, bounded.address);
  EXPECT_EQ(0, bounded.kind);
}

TEST(BrennicSettings, PageRecords) {
  const int32_t read[] = {1, 40, 150, 2};
  ReadRegsSettings r;
  ReadSettingsRecord(reinterpret_cast<const uint8_t *>(read), 12, r);
  EXPECT_EQ(1, r.function);
  EXPECT_EQ(150, r.count);
  EXPECT_EQ(1, r.mode) << "not in the file: default";

  MBServerSettings server;
  std::vector<uint8_t> bytes(4 + 256 + 10, 'u');
  bytes[0] = 0xE9;
  bytes[1] = 0x03;
  bytes[2] = bytes[3] = 0;
  ReadSettingsRecord(bytes.data(), bytes.size(), server);
  EXPECT_EQ(1001, server.port);
  EXPECT_EQ(255u, std::strlen(server.user));
  EXPECT_STREQ("", server.password);

  GeneralSettings general;
  ReadSettingsRecord(nullptr, 0, general);
  EXPECT_EQ(0x46, general.function);
  WriteRegSettings write;
  EXPECT_EQ(101, write.reg);
  EXPECT_EQ(2, write.width);
}

TEST(BrennicSettings, FilesAreOwnerOnlyAndReplacedWhole) {
  TempFolder folder;
  ScopedEnv home("QUILLON_HOME", folder.Path().c_str());
  MBServerSettings settings;
  std::strcpy(settings.password, "secret");
  ASSERT_TRUE(SavePageSettings(kServerSettingsFile, settings));
  const std::string path = DataFolder() + kServerSettingsFile;
  struct stat st {};
  ASSERT_EQ(0, stat(path.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  EXPECT_EQ(516, st.st_size);

  // A file others could read becomes owner-only when written again.
  chmod(path.c_str(), 0644);
  settings.port = 1502;
  ASSERT_TRUE(SavePageSettings(kServerSettingsFile, settings));
  ASSERT_EQ(0, stat(path.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  MBServerSettings back;
  LoadPageSettings(kServerSettingsFile, back);
  EXPECT_EQ(1502, back.port);
  EXPECT_STREQ("secret", back.password);
  EXPECT_EQ(std::vector<std::string>{kServerSettingsFile}, FolderEntries(folder.Path()));

  // A folder that cannot take the file leaves nothing behind.
  EXPECT_FALSE(WriteSettingsFile(folder.Path() + "/missing/x.dat", "a", 1));
}

} // namespace
