// The small services: adapters and the instance tag, the name table, file
// kinds, Base64, the indicator and the two formatters.
#include "base/Base64.h"
#include "base/EthernetAdapters.h"
#include "base/FileKind.h"
#include "base/FileTime.h"
#include "base/LEDManager.h"
#include "base/RefHolder.h"
#include "base/SymTable.h"
#include "base/TestPeer.h"
#include "base/TextUtils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <regex>
#include <unistd.h>

namespace {

// The last table row becomes entry 0, and blanks around the name, description and address text are
// dropped.
TEST(EthernetAdapters, ListIsInReverseTableOrderAndTrimmed) {
  RefHolder<EthernetAdapters> list(CreateEthernetAdaptersFrom({
      {" eth0 ", "first card ", 0x0011223344550000, kAdapterEthernet, " 10.0.0.5"},
      {"wlan0", "radio", 0xAABBCCDDEEFF0000, kAdapterWireless, "192.168.1.9"},
  }));
  // An ASSERT, because the checks below read entries 0 and 1.
  ASSERT_EQ(list->Count(), 2);
  EXPECT_STREQ(list->Name(0), "wlan0");
  EXPECT_STREQ(list->Name(1), "eth0");
  EXPECT_STREQ(list->Description(1), "first card");
  EXPECT_STREQ(list->IpText(1), "10.0.0.5");
  EXPECT_EQ(list->Type(0), kAdapterWireless);
  // Outside the list.
  for (int32_t i : {-1, 2}) {
    EXPECT_STREQ(list->Name(i), "----");
    EXPECT_STREQ(list->Description(i), "----");
    EXPECT_EQ(list->HardwareAddress(i), 0u);
    EXPECT_EQ(list->Type(i), 0);
    EXPECT_EQ(list->IpText(i), nullptr);
  }
}

// In the first case the list order is c, b, a, so c wins over a although a stands earlier in the
// table. In the second, entry 0 is the wireless b, and the Ethernet a behind it is preferred.
TEST(EthernetAdapters, MacAddressPrefersTheFirstEthernetEntry) {
  struct Case {
    std::vector<AdapterInfo> table;
    uint64_t mac;
  };
  const Case cases[] = {
      // entry 0 is the last row; the first Ethernet entry in list order wins
      {{{"a", "", 0x1100000000000000, kAdapterEthernet, ""},
        {"b", "", 0x2200000000000000, kAdapterWireless, ""},
        {"c", "", 0x3300000000000000, kAdapterEthernet, ""}},
       0x3300000000000000},
      {{{"a", "", 0x1100000000000000, kAdapterEthernet, ""}, {"b", "", 0x2200000000000000, kAdapterWireless, ""}},
       0x1100000000000000},
      // only a wireless adapter: still its address, as entry 0
      {{{"w", "", 0x4400000000000000, kAdapterWireless, ""}}, 0x4400000000000000},
      {{}, 0},
  };
  for (const Case &c : cases) {
    RefHolder<EthernetAdapters> list(CreateEthernetAdaptersFrom(c.table));
    EXPECT_EQ(MacAddressOf(*list), c.mac);
  }
}

// Checks the list against what the kernel reports under /sys/class/net. On a machine without
// listed adapters the loop does nothing and only the last check counts.
TEST(EthernetAdapters, ThisMachineMatchesSysClassNet) {
  RefHolder<EthernetAdapters> list(CreateEthernetAdapters());
  for (int32_t i = 0; i < list->Count(); ++i) {
    SCOPED_TRACE(list->Name(i));
    EXPECT_NE(list->Type(i), kAdapterLoopback);
    // Must stop the test on null, since std::regex_match may not be given a null string.
    ASSERT_NE(list->IpText(i), nullptr);
    EXPECT_TRUE(std::regex_match(list->IpText(i), std::regex(R"(\d+\.\d+\.\d+\.\d+)")));
    auto address = RunPeer(std::string("cat /sys/class/net/") + list->Name(i) + "/address");
    // Six pairs of hex digits and five colons make 17 characters; an adapter whose address cannot
    // be read in that form is passed over.
    if (!address || address->size() < 17)
      continue;
    char expected[32];
    const uint64_t mac = list->HardwareAddress(i);
    // The address fills the upper 48 bits, so the shifts run from 56 down to 16 and the lowest 16
    // bits are left out.
    std::snprintf(expected, sizeof expected, "%02x:%02x:%02x:%02x:%02x:%02x", unsigned(mac >> 56 & 0xFF),
                  unsigned(mac >> 48 & 0xFF), unsigned(mac >> 40 & 0xFF), unsigned(mac >> 32 & 0xFF),
                  unsigned(mac >> 24 & 0xFF), unsigned(mac >> 16 & 0xFF));
    // Cutting to 17 characters drops the line end that cat passes on.
    EXPECT_EQ(address->substr(0, 17), expected);
  }
  EXPECT_EQ(GetMacAddress64(), MacAddressOf(*list));
}

TEST(InstanceTag, Layout) {
  char tag[32];
  // Address 00-11-22-33-44-55 sits in the upper six bytes; its six lowest
  // bytes are 33 44 55 00 00 ... taken least significant first.
  EXPECT_STREQ(FormatInstanceTag(tag, "QN", 0x0011223344550000, 0x12345678), "QN_000055443322_7856 ");
  // The prefix is cut to three characters, and the last field holds the low 16 bits with the lower
  // byte first: 1 gives 0100, as 0x12345678 gave 7856 above.
  EXPECT_STREQ(FormatInstanceTag(tag, "LONGER", 0, 1), "LON_000000000000_0100 ");
  std::string mine = MakeInstanceTag("QN");
  char expected[32];
  EXPECT_EQ(mine, FormatInstanceTag(expected, "QN", GetMacAddress64(), static_cast<uint32_t>(getpid())));
}

TEST(SymTable, AddsOnceIgnoringCase) {
  SymTable table;
  EXPECT_EQ(table.Add("COM1"), 0);
  // The repeated name returns the index of the first, whose spelling is the one kept.
  EXPECT_EQ(table.Add("com1"), 0);
  EXPECT_EQ(table.Add("Pump"), 1);
  EXPECT_EQ(table.Count(), 2);
  EXPECT_STREQ(table.Name(0), "COM1");
  EXPECT_EQ(table.Find("PUMP"), 1);
  EXPECT_EQ(table.Find("none"), -1);
  EXPECT_EQ(table.Name(2), nullptr);
  EXPECT_EQ(table.Name(-1), nullptr);
  // Null is stored as an empty name and gets a new index, because no empty entry exists yet.
  EXPECT_EQ(table.Add(nullptr), 2);
  EXPECT_STREQ(table.Name(2), "");
}

TEST(SymTable, NamesStayPutAsTheTableGrows) {
  SymTable table;
  std::vector<const char *> seen;
  // The first four blocks hold 480 names together, so the last 20 go into a fifth block.
  for (int i = 0; i < 500; ++i) { // across the blocks of 32, 64, 128, 256
    EXPECT_EQ(table.Add(("name" + std::to_string(i)).c_str()), i);
    seen.push_back(table.Name(i));
  }
  ASSERT_EQ(table.Count(), 500);
  for (int i = 0; i < 500; ++i) {
    // Compares the pointers, not the characters: a name that had been moved would fail here even
    // with equal text. The next check covers the text.
    EXPECT_EQ(table.Name(i), seen[static_cast<size_t>(i)]);
    EXPECT_EQ(std::string(table.Name(i)), "name" + std::to_string(i));
  }
  // Finds the last name, in the fifth block, in the other letter case.
  EXPECT_EQ(table.Find("NAME499"), 499);
}

TEST(SymTable, SerialPortList) {
  RefHolder<SymTable> ports(CreateSerialPortList());
  ASSERT_EQ(ports->Count(), 6);
  EXPECT_STREQ(ports->Name(0), "COM1");
  EXPECT_STREQ(ports->Name(5), "COM6");
}

// The lookup takes the first table entry that occurs anywhere in the name, and a name without a
// match, or null, counts as text.
TEST(FileKind, FromNameAndBack) {
  struct Case {
    const char *name;
    int kind;
  };
  const Case cases[] = {
      {"page.htm", kFileKindHtml},   {"PAGE.HTM", kFileKindHtml},   {"index.html", kFileKindHtml},
      {"app.js", kFileKindScript},   {"a.svg", kFileKindSvg},       {"s.CSS", kFileKindStyle},
      {"photo.jpg", kFileKindJpeg},  {"logo.PNG", kFileKindPng},    {"readme", kFileKindText},
      {"x.Png", kFileKindText},      // mixed case is not in the table
      {"notes.txt.png", kFileKindText}, // ".txt" comes first in the table, wherever it is
      {"a.json", kFileKindScript},   // a substring search: ".js" occurs in ".json"
      {nullptr, kFileKindText},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name ? c.name : "null");
    EXPECT_EQ(FileKindFromName(c.name), c.kind);
  }
  EXPECT_STREQ(ExtensionFromFileKind(kFileKindPng), ".png");
  EXPECT_STREQ(ExtensionFromFileKind(kFileKindHtml), ".htm");
  // A kind that is not in the table falls back to the text extension.
  EXPECT_STREQ(ExtensionFromFileKind(55), ".txt");
  EXPECT_TRUE(IsTextFileKind(kFileKindStyle));
  EXPECT_FALSE(IsTextFileKind(kFileKindJpeg));
}

// Turns a null answer into a visible text, so a refused input shows up as a failed comparison;
// building a std::string from null would be undefined.
std::string Encode(const std::string &bytes) {
  auto text = Base64Encode(bytes.data(), bytes.size());
  return text ? text.get() : "<null>";
}

TEST(Base64, KnownTexts) {
  struct Case {
    std::string bytes;
    const char *text;
  };
  // The bytes FB FF BF split into the six-bit groups 62, 63, 62, 63, which reach the last two
  // characters of the alphabet. The explicit lengths keep zero bytes in the strings.
  const Case cases[] = {
      {"abc", "YWJj"}, {"ab", "YWI="}, {"a", "YQ=="}, {"abcd", "YWJjZA=="},
      {std::string("\xFB\xFF\xBF", 3), "+/+/"}, {std::string(3, '\0'), "AAAA"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Encode(c.bytes), c.text);
    EXPECT_EQ(Base64EncodedLength(static_cast<int64_t>(c.bytes.size())), static_cast<int64_t>(std::strlen(c.text)));
    EXPECT_EQ(Base64DecodedLength(c.text), static_cast<int64_t>(c.bytes.size()));
    // Filled with 'x' so that the case of three zero bytes passes only if the decoder really
    // writes them.
    std::string out(c.bytes.size(), 'x');
    ASSERT_TRUE(Base64Decode(c.text, out.data(), out.size()));
    EXPECT_EQ(out, c.bytes);
  }
  EXPECT_EQ(Base64Encode(nullptr, 3), nullptr);
  EXPECT_EQ(Base64Encode("abc", 0), nullptr);
}

TEST(Base64, DecodeRefusesBadInput) {
  char buffer[16];
  struct Case {
    const char *text;
    size_t size;
  };
  // A size of 16 is ample for these texts, so the text itself must cause the refusal. The last two
  // are valid texts that need 3 and 2 bytes and get one less.
  const Case cases[] = {
      {"YWJjZ", 16},  // length not a multiple of 4
      {"YW Jj", 16},  // space
      {"YWJ*", 16},   // outside the alphabet
      {"YW=j", 16},   // '=' inside
      {"====", 16},   // nothing but padding
      {"Y===", 16},
      {"YWJj", 2},    // buffer too small
      {"YWI=", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_FALSE(Base64Decode(c.text, buffer, c.size));
  }
  EXPECT_FALSE(Base64Decode(nullptr, buffer, sizeof buffer));
  EXPECT_FALSE(Base64Decode("YWJj", nullptr, 3));
  // An empty text decodes to nothing and succeeds, whereas encoding zero bytes gives null.
  EXPECT_TRUE(Base64Decode("", buffer, 0));
  EXPECT_EQ(Base64DecodedLength("=="), 0);
  // The padding sign counts as a Base64 character here, although decoding accepts it only at the
  // end.
  EXPECT_TRUE(IsBase64Char('='));
  EXPECT_TRUE(IsBase64Char('z'));
  EXPECT_FALSE(IsBase64Char('-'));
  EXPECT_FALSE(IsBase64Char('\0'));
}

TEST(Base64, AgreesWithCoreutils) {
  TempFolder temp;
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 random(5);
  // The lengths cover all three remainders modulo 3. 57 bytes give 76 characters, the width at
  // which coreutils wraps by default, and 58 are the first to exceed it.
  for (size_t length : {1u, 2u, 3u, 4u, 5u, 57u, 58u, 59u, 1000u}) {
    SCOPED_TRACE(length);
    std::string bytes(length, 0);
    for (char &c : bytes)
      c = static_cast<char>(random());
    temp.Write("in", bytes);
    // With -w0 the tool writes one line without a line end, so its whole output can be compared.
    auto theirs = RunPeer("base64 -w0 " + (temp / "in"));
    ASSERT_TRUE(theirs.has_value());
    EXPECT_EQ(Encode(bytes), *theirs);
    // and the other way: our text decoded by coreutils
    temp.Write("text", Encode(bytes));
    auto decoded = RunPeer("base64 -d " + (temp / "text"));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, bytes);
  }
}

TEST(SmallServices, IndicatorAndFormatters) {
  LEDManager *led = CreateLEDManager();
  ASSERT_NE(led, nullptr);
  led->Blink(1);
  led->Show(0);
  // A second call returns the same object, so the test does not delete it.
  EXPECT_EQ(CreateLEDManager(), led);

  EXPECT_TRUE(std::regex_match(TimeStampText(), std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d)")));

  char out[512];
  EXPECT_STREQ(FormatWithPrefix(out, "Comm1", "%d devices", 3), "(Comm1) 3 devices");
  // The 1000 characters are cut to 511, which leaves the last of the 512 bytes for the terminator.
  FormatWithPrefix(out, "p", "%s", std::string(1000, 'x').c_str());
  EXPECT_EQ(std::strlen(out), 511u);
  // Here the prefix alone is longer than the buffer, so the message is lost, but the result still
  // starts with the bracket and is terminated.
  FormatWithPrefix(out, std::string(600, 'p').c_str(), "%s", "lost");
  EXPECT_EQ(std::strlen(out), 511u);
  EXPECT_EQ(out[0], '(');
}

} // namespace
