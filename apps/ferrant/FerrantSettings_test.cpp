// The uploader's settings file: the record as stored, older versions, short
// and damaged files, and the owner-only replacement of the file.
#include "ferrant/FerrantSettings.h"

#include "base/FileServices.h"
#include "base/TestPeer.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "project/COMMPortDef.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>

namespace {

// Settings whose values differ from the defaults the tests look at, so a lost field shows up: kind
// 4 instead of 0, "COM7" instead of "COM1", Modbus port 1502 instead of 502, ESP32 port 5010
// instead of 5002.
FerrantSettings EditedSettings() {
  FerrantSettings s;
  s.commKind = kFerrantServerGateway;
  COMMPortDef *port = s.comm->GetPortSettings();
  port->GetSerial()->SetPortName("COM7");
  port->GetSerial()->SetBaudRate(38400);
  port->GetSerial()->SetParity('E');
  port->GetMBGateway()->SetHost("10.0.0.9");
  port->GetMBGateway()->SetPort(1502);
  port->GetServerGateway()->SetHost("sg.example");
  port->GetServerGateway()->SetPassword("gateway-secret");
  // The plain copies fit because each literal is far shorter than the 256-byte buffer it goes to.
  std::strcpy(s.addresses, "1,3,5-12");
  std::strcpy(s.programPath, "/home/tech/plant.txt");
  std::strcpy(s.espAddress, "192.168.4.20");
  std::strcpy(s.espConnectName, "Boiler House");
  std::strcpy(s.espPassword, "esp-secret");
  s.espPort = 5010;
  s.espCloud = true;
  s.programDevice.SetControllerName("Plant");
  s.programDevice.SetCommName("Bus A");
  s.programDevice.SetDevAddr(12);
  s.programDevice.SetLevel(3);
  return s;
}

// A record of an older version, written field by field as that version
// stored it.
std::vector<uint8_t> OlderRecord(uint32_t type, uint32_t version, const FerrantSettings &s) {
  // FerrantSettingsBytes writes only the current type and version, so older records have to be
  // built by hand. The field order here must stay as it is even if the current writer gains
  // fields.
  RefHolder<bStreamPlus> stream(CreatebStreamPlus(4096));
  {
    pStreamWriter record(stream.get(), type, version);
    record.PutInt32(s.commKind);
    s.comm->Write(record, true);
    record.Write(s.addresses, FerrantSettings::kTextSize);
    record.Write(s.programPath, FerrantSettings::kTextSize);
    // A version 101 record ends after the two text blocks; 102 adds the ESP32 link. The program
    // device is left out for every version passed in.
    if (version >= 102) {
      record.PutString(s.espAddress);
      record.PutString(s.espConnectName);
      record.PutString(s.espPassword);
      record.PutInt32(s.espPort);
      record.PutByte(s.espCloud ? 1 : 0);
    }
  }
  return std::vector<uint8_t>(stream->Data(), stream->Data() + stream->StreamSize());
}

// Checks the header words, then reads the record into new settings and writes them again.
TEST(FerrantSettings, WrittenAsVersion103AndReadBackByteForByte) {
  const FerrantSettings edited = EditedSettings();
  const std::vector<uint8_t> bytes = FerrantSettingsBytes(edited);
  ASSERT_GT(bytes.size(), 12u);
  // The type starts at 1 because the expected value is 0; otherwise a copy that did nothing would
  // still pass.
  uint32_t type = 1, version = 0;
  // The header is three 32-bit words: type at byte 0, version at 4 and body length at 8, which
  // puts the body at byte 12.
  std::memcpy(&type, bytes.data(), 4);
  std::memcpy(&version, bytes.data() + 4, 4);
  EXPECT_EQ(type, 0u);
  EXPECT_EQ(version, 103u);
  // The kind is the body's first four bytes.
  EXPECT_EQ(bytes[12], kFerrantServerGateway);

  FerrantSettings read;
  ASSERT_TRUE(ReadFerrantSettings(bytes.data(), bytes.size(), read));
  // Comparing the rewritten bytes covers the stored fields that have no check of their own below,
  // such as the baud rate and the hosts.
  EXPECT_EQ(FerrantSettingsBytes(read), bytes);
  EXPECT_EQ(read.commKind, kFerrantServerGateway);
  EXPECT_STREQ(read.comm->GetPortSettings()->GetSerial()->GetPortName(), "COM7");
  EXPECT_EQ(read.comm->GetPortSettings()->GetSerial()->GetParity(), 'E');
  EXPECT_STREQ(read.comm->GetPortSettings()->GetServerGateway()->GetPassword(), "gateway-secret");
  EXPECT_STREQ(read.addresses, "1,3,5-12");
  EXPECT_STREQ(read.espConnectName, "Boiler House");
  EXPECT_STREQ(read.espPassword, "esp-secret");
  EXPECT_EQ(read.espPort, 5010);
  EXPECT_TRUE(read.espCloud);
  EXPECT_STREQ(read.programDevice.GetCommName(), "Bus A");
  EXPECT_EQ(read.programDevice.GetDevAddr(), 12);
}

TEST(FerrantSettings, DefaultsAreThoseOfANewForm) {
  const FerrantSettings s;
  EXPECT_EQ(s.commKind, kFerrantSerial);
  EXPECT_STREQ(s.comm->GetName(), "CommDef");
  EXPECT_STREQ(s.comm->GetPortSettings()->GetSerial()->GetPortName(), "COM1");
  EXPECT_EQ(s.comm->GetPortSettings()->GetMBGateway()->GetPort(), 502);
  EXPECT_EQ(s.espPort, 5002);
  EXPECT_FALSE(s.espCloud);
  EXPECT_STREQ(s.addresses, "");
}

// Reads records that end before the newer fields and expects defaults in place of what they do not
// store.
TEST(FerrantSettings, OlderVersionsRestoreOnlyTheirFields) {
  const FerrantSettings edited = EditedSettings();
  struct Case {
    uint32_t type;
    uint32_t version;
    // Whether this version stores the ESP32 link; it selects the edited or the default value in
    // the checks below.
    bool esp;
  } cases[] = {{0, 101, false}, {0, 102, true}, {77, 102, true} /* the type is not looked at */};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.version);
    const std::vector<uint8_t> bytes = OlderRecord(c.type, c.version, edited);
    // Starts from defaults in each round, so a value left by an earlier case cannot pass for one
    // that was read.
    FerrantSettings read;
    ASSERT_TRUE(ReadFerrantSettings(bytes.data(), bytes.size(), read));
    EXPECT_EQ(read.commKind, kFerrantServerGateway);
    EXPECT_STREQ(read.comm->GetPortSettings()->GetMBGateway()->GetHost(), "10.0.0.9");
    EXPECT_STREQ(read.addresses, "1,3,5-12");
    EXPECT_STREQ(read.programPath, "/home/tech/plant.txt");
    EXPECT_STREQ(read.espAddress, c.esp ? "192.168.4.20" : "");
    EXPECT_EQ(read.espPort, c.esp ? 5010 : 5002);
    EXPECT_EQ(read.espCloud, c.esp);
    // The edited settings have level 3, but the older record does not carry it, so the default 0
    // must remain.
    EXPECT_EQ(read.programDevice.GetLevel(), 0); // version 103 only
  }
}

// Damages a good record in three ways: cutting the bytes, announcing a shorter body, and filling a
// text block without a terminator.
TEST(FerrantSettings, ShortAndDamagedFilesKeepDefaultsForWhatTheyLack) {
  const std::vector<uint8_t> whole = FerrantSettingsBytes(EditedSettings());
  // Cut at every length: never a crash, every text ends inside its block,
  // and a field is either the stored value or the default.
  for (size_t n = 0; n <= whole.size(); ++n) {
    // Takes the first n bytes, from none at all up to the whole record, so the cut falls inside
    // every field and between all of them.
    std::vector<uint8_t> bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
    // The header still announces the whole body: the reader must not trust it.
    FerrantSettings read;
    // The result is ignored because it depends on the length: no bytes give false and the whole
    // record gives true. The checks below must hold in both cases.
    ReadFerrantSettings(bytes.data(), bytes.size(), read);
    // memchr stays within the array, where strlen would run past the end of a block that has no
    // zero.
    ASSERT_NE(std::memchr(read.addresses, 0, sizeof read.addresses), nullptr);
    ASSERT_NE(std::memchr(read.espPassword, 0, sizeof read.espPassword), nullptr);
    // Any other number would mean that part of the port was taken from a cut field.
    ASSERT_TRUE(read.espPort == 5002 || read.espPort == 5010) << n;
    // Whether the comm record was cut or read, the settings must still hold a definition, since
    // callers use its port settings directly.
    ASSERT_TRUE(read.comm);
  }
  // A body announced shorter than it is: only the fields inside count.
  std::vector<uint8_t> cut = whole;
  // Bytes 8 to 11 hold the body length. Four bytes cover the connection kind alone, so the kind is
  // read and the comm keeps its default "COM1", although the rest of the data still follows.
  const int32_t body = 4;
  std::memcpy(cut.data() + 8, &body, 4);
  FerrantSettings read;
  EXPECT_TRUE(ReadFerrantSettings(cut.data(), cut.size(), read));
  EXPECT_EQ(read.commKind, kFerrantServerGateway);
  EXPECT_STREQ(read.comm->GetPortSettings()->GetSerial()->GetPortName(), "COM1");
  // Unterminated text blocks are cut inside their blocks.
  FerrantSettings full = EditedSettings();
  // All 256 bytes become 'x' with no terminator, and the writer stores the block as it is. The
  // reader turns the last byte into zero, which leaves 255 characters.
  std::memset(full.addresses, 'x', sizeof full.addresses);
  std::vector<uint8_t> bytes = FerrantSettingsBytes(full);
  ASSERT_TRUE(ReadFerrantSettings(bytes.data(), bytes.size(), read));
  EXPECT_EQ(std::strlen(read.addresses), 255u);
  EXPECT_FALSE(ReadFerrantSettings(nullptr, 0, read));
}

// Saves over an existing file with looser permissions, then over a path that cannot be replaced.
TEST(FerrantSettings, FileIsOwnerOnlyAndReplacedWhole) {
  TempFolder temp;
  const std::string path = temp / "Ferrant.dat";
  FerrantSettings read;
  EXPECT_FALSE(LoadFerrantSettings(path, read)); // missing: defaults
  temp.Write("Ferrant.dat", "old settings");
  // The old file is made readable by others so that the 0600 found below must come from the save
  // and not from the file that was there.
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  std::string error;
  ASSERT_TRUE(SaveFerrantSettings(path, EditedSettings(), &error)) << error;
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u); // it holds two passwords
  ASSERT_TRUE(LoadFerrantSettings(path, read));
  EXPECT_STREQ(read.espPassword, "esp-secret");
  // A single entry in the folder shows that the save leaves no temporary file behind.
  EXPECT_EQ(FolderEntries(temp.Path()), std::vector<std::string>{"Ferrant.dat"});
  // A file that cannot be replaced is left as it was.
  ASSERT_EQ(mkdir((temp / "folder.dat").c_str(), 0700), 0);
  // A folder stands at the target path, so the replacement must fail. The save has to report a
  // reason and leave the folder in place.
  EXPECT_FALSE(SaveFerrantSettings(temp / "folder.dat", EditedSettings(), &error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(IsFolder((temp / "folder.dat").c_str()));
}

} // namespace
