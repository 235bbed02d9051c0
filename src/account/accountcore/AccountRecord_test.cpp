// The account record's three stored versions, built from the layout with
// the stand-ins' byte writer, and what its reader makes of bad parts.
#include "accountcore/AccountRecord.h"

#include "base/Blob.h"
#include "base/bStream.h"
#include "cloud/ScrambleFrame.h"
#include "cloud/testkit/KitRecordBytes.h"
#include "net/Emailer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Checks the account record's reader against hand-built bytes, and its writer against both a raw
// parse and the reader. Scrambled makes the password blob, Fixture places it in a nested record
// inside a reply, and Read hands back what ReadAccountRecord makes of it. The support address is
// shared state that decides the notify addresses of older records, so the test class sets it
// before each test and puts it back afterwards.
std::vector<uint8_t> Scrambled(const std::string &password) {
  std::vector<uint8_t> body(password.begin(), password.end());
  body.push_back(0);
  int32_t n = 0;
  std::unique_ptr<uint8_t[]> frame = ScrambleFrame(body.data(), static_cast<int32_t>(body.size()), &n);
  return std::vector<uint8_t>(frame.get(), frame.get() + n);
}

// A reply record holding one nested account record of the version.
std::vector<uint8_t> Fixture(uint32_t version, const std::string &second, const std::vector<uint8_t> *blob,
                             const std::string &notify, const std::string &account = "bob@example.com") {
  // The texts follow the reader's order: account, second text, contact, company, three address
  // lines, telephone, free text.
  KitRecordOut record(1238792, version);
  record.Text(account).Text(second).Text("Bob").Text("Bob & Co").Text("a1").Text("a2").Text("a3").Text("555");
  record.Text("free text");
  // A null pointer leaves the blob out, as in version 100. A pointer to an empty vector writes a
  // blob of length 0, which is a different case.
  if (blob)
    record.Bytes(*blob);
  // Below 102 the notify argument is dropped, so the version 101 case can pass "x@y,z@w" and still
  // expect the support address.
  if (version >= 102)
    record.Text(notify);
  // The outer record has its own type and version. The reader has to go by the nested record's
  // version, not this one.
  return KitRecordOut(600010, 102).Record(record).Bytes();
}

AccountRecord Read(const std::vector<uint8_t> &bytes) {
  pStreamReader reply(bytes.data(), static_cast<int32_t>(bytes.size()));
  AccountRecord record;
  ReadAccountRecord(&reply, &record);
  return record;
}

class AccountRecordTest : public testing::Test {
protected:
  // Differs from the address TearDown sets, so a match shows that the reader asked for the current
  // setting.
  void SetUp() override { SetSupportEmailAddress("help@maker.example"); }
  void TearDown() override { SetSupportEmailAddress("support@localhost"); }
};

TEST_F(AccountRecordTest, EachStoredVersionReadsAsItWasMeant) {
  const std::vector<uint8_t> blob = Scrambled("from-blob");
  struct Case {
    uint32_t version;
    const std::vector<uint8_t> *blob;
    const char *password;
    const char *notify;
  } cases[] = {
      {100, nullptr, "plain-second", "help@maker.example"}, // the second text is the password
      {101, &blob, "from-blob", "help@maker.example"},
      {102, &blob, "from-blob", "x@y,z@w"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.version);
    const AccountRecord r = Read(Fixture(c.version, "plain-second", c.blob, "x@y,z@w"));
    EXPECT_STREQ("bob@example.com", r.Account);
    EXPECT_STREQ(c.password, r.Password);
    EXPECT_STREQ("Bob", r.ContactName);
    EXPECT_STREQ("Bob & Co", r.CompanyName);
    EXPECT_STREQ("a3", r.Address3);
    EXPECT_STREQ("555", r.Telephone);
    EXPECT_STREQ("free text", r.Text);
    EXPECT_STREQ(c.notify, r.NotifyAddresses);
  }
}

// Tries a damaged frame, an empty blob and one of three bytes.
TEST_F(AccountRecordTest, ABlobThatDoesNotUnwrapLeavesThePasswordEmpty) {
  std::vector<uint8_t> bad = Scrambled("secret");
  bad[20] ^= 0x55; // the CRC no longer matches
  EXPECT_STREQ("", Read(Fixture(102, "Bob", &bad, "n")).Password);
  const std::vector<uint8_t> none;
  EXPECT_STREQ("", Read(Fixture(102, "Bob", &none, "n")).Password);
  const std::vector<uint8_t> shortBlob{1, 2, 3};
  const AccountRecord r = Read(Fixture(102, "Bob", &shortBlob, "n"));
  EXPECT_STREQ("", r.Password);
  // The notify text comes after the blob, so this shows that a failed unwrap does not shift the
  // reading position.
  EXPECT_STREQ("n", r.NotifyAddresses);
}

TEST_F(AccountRecordTest, EveryTextIsCutToItsWidth) {
  // The frame holds all 100 characters, so the cut to 63 happens after unwrapping.
  const std::vector<uint8_t> blob = Scrambled(std::string(100, 'p'));
  const AccountRecord r = Read(Fixture(102, "x", &blob, std::string(400, 'n'), std::string(100, 'a')));
  // Each expected length is the field's size less one for the terminator: 64, 64 and 256.
  EXPECT_EQ(63u, std::string(r.Account).size());
  EXPECT_EQ(63u, std::string(r.Password).size());
  EXPECT_EQ(255u, std::string(r.NotifyAddresses).size());
}

TEST_F(AccountRecordTest, WrittenRecordCarriesTheContactNameTwiceAndReadsBackWhole) {
  AccountRecord r;
  std::snprintf(r.Account, sizeof r.Account, "c@d");
  std::snprintf(r.Password, sizeof r.Password, "pw-in-the-frame");
  std::snprintf(r.ContactName, sizeof r.ContactName, "Carol");
  std::snprintf(r.Address2, sizeof r.Address2, "second line");
  std::snprintf(r.NotifyAddresses, sizeof r.NotifyAddresses, "c@d");
  std::unique_ptr<bStreamPlus> stream(CreatebStreamPlus(64));
  {
    // The inner scope ends the writer, and with it the outer record, before the bytes are taken
    // from the stream.
    pStreamWriter outer(stream.get(), 600011, 102);
    WriteAccountRecord(&outer, r);
  }
  Blob *bytes = stream->AsBlob();
  KitRecordIn outer(bytes->Data(), static_cast<size_t>(bytes->Size()));
  KitRecordIn nested;
  ASSERT_TRUE(outer.Record(&nested));
  EXPECT_EQ(1238792u, nested.type);
  EXPECT_EQ(102u, nested.version);
  std::string account, second, third;
  ASSERT_TRUE(nested.Text(&account) && nested.Text(&second) && nested.Text(&third));
  EXPECT_EQ("Carol", second);
  EXPECT_EQ("Carol", third);
  const std::string raw(reinterpret_cast<const char *>(bytes->Data()), static_cast<size_t>(bytes->Size()));
  // Searches the whole output, so the password showing up in plain in any field would fail the
  // test.
  EXPECT_EQ(std::string::npos, raw.find("pw-in-the-frame"));

  pStreamReader reader(bytes);
  AccountRecord back;
  ReadAccountRecord(&reader, &back);
  // Comparing raw memory works because the struct is all char arrays, without padding, and both
  // objects start zeroed. The reader must therefore also leave zeros behind each terminator.
  EXPECT_EQ(0, std::memcmp(&r, &back, sizeof r));
}

} // namespace
