/*
 * Tests the two formula blocks as the factory creates them and as the record reader loads them.
 * Stored records are compared byte by byte, and hand-built ones stand for older and short
 * versions. Link tests run the formula tokenizer and rename tests the whole-word search, first on
 * chosen texts, then on random ones that a Python script renames as well; that last test is
 * skipped without python3.
 */
#include "blocks/FXFncBlkDef.h"

#include "blocks/BlockFixtures_test.h"

#include "base/RefHolder.h"
#include "base/TestPeer.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "blocks/FncBlkFactory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace blockfixtures;

// Goes through the factory with a type code instead of calling a constructor, so the tests also
// cover which class a code leads to.
std::unique_ptr<FormulaFncBlkDef> Create(int32_t code, const char *name, const char *formula = "") {
  auto *block = dynamic_cast<FormulaFncBlkDef *>(CreateFncBlkDef(code, name, 0));
  if (block)
    block->SetFormula(formula);
  return std::unique_ptr<FormulaFncBlkDef>(block);
}

// A formula block's outer record with a class record of the given version
// and body, as an older writer left it.
Bytes FormulaClassRecord(int32_t code, uint32_t version, const Bytes &body) {
  // The qualified call writes the base part alone, which leaves room for a class record of any
  // version and body.
  FXFncBlkDef base("FX4");
  return InParent([&](pStreamW &parent) {
    pStreamWChild outer(parent, 1100 + static_cast<uint32_t>(code), 126);
    base.FncBlkDef::Write(outer);
    pStreamWChild record(outer, code == kBlkFX ? 1107 : 1131, version);
    record.Write(body.data(), static_cast<int32_t>(body.size()));
  });
}

// Pads with zeros to the 1024 bytes the class record holds. The text has to fit, since memcpy does
// not check.
Bytes FormulaBytes(const char *formula) {
  Bytes bytes(FormulaFncBlkDef::kFormulaSize, 0);
  std::memcpy(bytes.data(), formula, std::strlen(formula));
  return bytes;
}

struct FormulaLink {
  std::string name;
  double position;
};

// Copies each name into a std::string, because SourceName points into the block's LinkCache and
// would dangle once another formula refreshes it.
std::vector<FormulaLink> FormulaLinks(const FncBlkDef &block) {
  std::vector<FormulaLink> out;
  for (const auto &link : block.GetInputLinks()) {
    EXPECT_EQ(link->Side, kSideLeft);
    out.push_back({link->SourceName, link->Position});
  }
  return out;
}

TEST(FXFncBlkDef, CreatedWithTheirDefaults) {
  auto fx = Create(kBlkFX, "FX1");
  ASSERT_NE(fx, nullptr);
  EXPECT_NE(dynamic_cast<FXFncBlkDef *>(fx.get()), nullptr);
  EXPECT_EQ(fx->GetType(), kBlkFX);
  EXPECT_EQ(fx->Format.GetMax(), 100);
  EXPECT_STREQ(fx->GetFormula(), "");
  EXPECT_FALSE(fx->IsNonVolatile());
  EXPECT_TRUE(fx->GetInputLinks().empty());

  auto fxd = Create(kBlkFXD, "FX2");
  ASSERT_NE(fxd, nullptr);
  EXPECT_NE(dynamic_cast<FXDFncBlkDef *>(fxd.get()), nullptr);
  EXPECT_EQ(fxd->GetType(), kBlkFXD);
  EXPECT_EQ(fxd->Format.GetMax(), 1);
  EXPECT_TRUE(fxd->IsDigital());
  fxd->NonVolatile = 1; // the block's own option, whatever the type's flags say
  EXPECT_TRUE(fxd->IsNonVolatile());
}

TEST(FXFncBlkDef, RecordRoundTrip) {
  for (int32_t code : {kBlkFX, kBlkFXD}) {
    SCOPED_TRACE(code);
    auto block = Create(code, "Mix", "max(AI1, AI2) * 1.8 + 32");
    block->NonVolatile = 1;
    block->Register = 300;
    const Bytes bytes = Stored(*block);
    auto back = Read(bytes);
    auto *formula = dynamic_cast<FormulaFncBlkDef *>(back.get());
    ASSERT_NE(formula, nullptr);
    EXPECT_EQ(back->GetType(), code);
    EXPECT_STREQ(formula->GetFormula(), "max(AI1, AI2) * 1.8 + 32");
    EXPECT_EQ(formula->NonVolatile, 1);
    // Writing the loaded block again must give the same bytes, which would also reveal a lost base
    // field such as Register.
    EXPECT_EQ(Stored(*back), bytes);

    // The class record: the whole 1024-byte formula buffer, then the option.
    pStreamReader parent(bytes.data(), static_cast<int32_t>(bytes.size()));
    pStreamReader outer(&parent);
    // The readers open the records inside outer one after the other, in the order declared here;
    // the class record is the third.
    pStreamReader def(&outer), base(&outer), record(&outer);
    EXPECT_EQ(record.Type(), code == kBlkFX ? 1107u : 1131u);
    EXPECT_EQ(record.Version(), 111u);
    ASSERT_EQ(record.Length(), 1025);
    EXPECT_EQ(std::memcmp(record.Next(), FormulaBytes("max(AI1, AI2) * 1.8 + 32").data(), 1024), 0);
    EXPECT_EQ(record.Next()[1024], 1);

    std::unique_ptr<FncBlkDef> copy(CloneFncBlkDef(*block));
    EXPECT_STREQ(dynamic_cast<FormulaFncBlkDef &>(*copy).GetFormula(), block->GetFormula());
  }
}

TEST(FXFncBlkDef, OlderAndShortClassRecords) {
  // The same 1025 bytes serve versions 110 and 111, so the version alone decides whether the last
  // one is taken.
  Bytes withOption = FormulaBytes("AI1+1");
  withOption.push_back(1);
  for (int32_t code : {kBlkFX, kBlkFXD}) {
    SCOPED_TRACE(code);
    // Before version 111 there is no "Non-Volatile" byte: a byte there is not it.
    auto old = Read(FormulaClassRecord(code, 110, withOption));
    auto *formula = dynamic_cast<FormulaFncBlkDef *>(old.get());
    ASSERT_NE(formula, nullptr);
    EXPECT_STREQ(formula->GetFormula(), "AI1+1");
    EXPECT_EQ(formula->NonVolatile, 0);
    auto current = Read(FormulaClassRecord(code, 111, withOption));
    EXPECT_EQ(dynamic_cast<FormulaFncBlkDef &>(*current).NonVolatile, 1);

    // A formula filling the buffer ends inside it.
    Bytes full(1025, 'A');
    // The constructor overwrites the last of the 1024 letters with the terminator, which leaves
    // 1023.
    auto filled = Read(FormulaClassRecord(code, 111, full));
    EXPECT_EQ(std::strlen(dynamic_cast<FormulaFncBlkDef &>(*filled).GetFormula()), 1023u);

    // A short formula is not read, and nothing after it either.
    auto shortRecord = Read(FormulaClassRecord(code, 111, Bytes{'A', 'I', '1', 0, 1}));
    // Five bytes are fewer than the 1024 the formula needs, so the constructor returns before the
    // option byte.
    auto &cut = dynamic_cast<FormulaFncBlkDef &>(*shortRecord);
    EXPECT_STREQ(cut.GetFormula(), "");
    EXPECT_EQ(cut.NonVolatile, 0);
  }
}

TEST(FXFncBlkDef, LinksAreTheFormulasDistinctNames) {
  // Three uses give two names, since ai1 and AI1 differ only in case; the spelling used first is
  // kept. The two links sit at 1/3 and 2/3 of the edge.
  auto fx = Create(kBlkFX, "FX1", "ai1 + AI1 * pid2");
  auto links = FormulaLinks(*fx);
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].name, "ai1");
  EXPECT_DOUBLE_EQ(links[0].position, 1.0 / 3);
  EXPECT_EQ(links[1].name, "pid2");
  EXPECT_DOUBLE_EQ(links[1].position, 2.0 / 3);

  // The expected names stand in the order of first use, which the vector comparison checks too.
  // 12ab is one name although it starts with digits.
  struct Case {
    const char *formula;
    std::vector<std::string> names;
  } cases[] = {
      // Keywords, numbers and strings name no block; "if" is the compiler's keyword.
      {"if(t > 25, sin(x), MAX(a, 1.5))", {"t", "x", "a"}},
      {"IF(Not a, \"AI1\", dt())", {"a"}},
      {"12 + 12ab", {"12ab"}},
      {"", {}},
      {"  (1 + 2) * 3", {}},
      // Names are cut to 15 characters, and names equal once cut are one.
      {"abcdefghijklmnopq + ABCDEFGHIJKLMNOPZ", {"abcdefghijklmno"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.formula);
    fx->SetFormula(c.formula);
    std::vector<std::string> names;
    for (const auto &link : FormulaLinks(*fx))
      names.push_back(link.name);
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(fx->LinkCache.size(), c.names.size());
  }

  // The links handed out stay valid while the formula is unchanged.
  fx->SetFormula("a + b + c");
  auto first = fx->GetInputLinks();
  // The second call finds the same names and leaves LinkCache alone, so the loop below can compare
  // addresses, not just texts.
  auto second = fx->GetInputLinks();
  ASSERT_EQ(first.size(), 3u);
  for (size_t i = 0; i < first.size(); ++i)
    EXPECT_EQ(first[i]->SourceName, second[i]->SourceName);
  EXPECT_STREQ(first[2]->SourceName, "c");
}

TEST(FXFncBlkDef, FindWholeWord) {
  // Digits, '_' and '#' belong to names, so the fourth text has no match. In "AI10*2+ai1" the
  // match at 0 runs on into '0'; the search resumes at 4, behind AI10, and finds 7.
  struct Case {
    const char *text;
    const char *word;
    std::optional<size_t> at;
  } cases[] = {
      {"AI1+AI10*2", "AI1", 0},
      {"AI10*2+ai1", "AI1", 7},
      {"xAI1+AI1", "AI1", 5},
      {"AI1x AI1_ #AI1 AI1#", "AI1", std::nullopt},
      {"(AI1)", "ai1", 1},
      {"AI1AI1 AI1", "AI1", 7},
      {"", "AI1", std::nullopt},
      {"AI1", "", std::nullopt},
      {"AI", "AI1", std::nullopt},
  };
  for (const Case &c : cases)
    EXPECT_EQ(FindWholeWord(c.text, c.word), c.at) << c.text << " / " << c.word;
  EXPECT_EQ(FindWholeWord(nullptr, "a"), std::nullopt);
  EXPECT_EQ(FindWholeWord("a", nullptr), std::nullopt);
}

TEST(FXFncBlkDef, RenameRewritesWholeWordsOnly) {
  // A null or empty new name deletes the old one, while a null or empty old name changes nothing.
  // In the last case the new name contains the old one and must still be put in once.
  struct Case {
    const char *formula;
    const char *from;
    const char *to;
    const char *expected;
  } cases[] = {
      {"AI1+AI10*2", "AI1", "ROOM", "ROOM+AI10*2"},
      {"ai1 + xAI1 + AI1_b + Ai1", "AI1", "T", "T + xAI1 + AI1_b + T"},
      {"min(AI1,ai1)-AI1", "AI1", "Outside", "min(Outside,Outside)-Outside"},
      {"#AI1 + AI1#", "AI1", "T", "#AI1 + AI1#"},
      {"AI1 + 2", "AI1", "", " + 2"},
      {"AI1 + 2", "AI1", nullptr, " + 2"},
      {"AI1 + 2", "", "T", "AI1 + 2"},
      {"AI1 + 2", nullptr, "T", "AI1 + 2"},
      {"pid2 * 2", "PID2", "pid2x", "pid2x * 2"},
  };
  for (const Case &c : cases) {
    auto fx = Create(kBlkFXD, "FX9", c.formula);
    fx->RenameLinks(c.from, c.to);
    EXPECT_STREQ(fx->GetFormula(), c.expected) << c.formula;
  }
}

TEST(FXFncBlkDef, RenameNeverPassesTheFormulasEnd) {
  // 1021 characters: "A+A+…+A"; every A grows to nine characters.
  std::string formula = "A";
  // Growing from 1 by two characters stops at 1021, with 511 letters A. Renamed in full, that
  // would take 511 * 9 + 510 = 5109 characters.
  while (formula.size() < 1021)
    formula += "+A";
  auto fx = Create(kBlkFX, "FX1", formula.c_str());
  // Overwrites offsets 1022 and 1023, behind the terminator, so that the rename starts with
  // leftover bytes in the buffer; the next line ends the buffer again.
  std::memset(fx->Formula + formula.size() + 1, 'x', FormulaFncBlkDef::kFormulaSize - formula.size() - 1);
  fx->Formula[FormulaFncBlkDef::kFormulaSize - 1] = 0;
  fx->RenameLinks("a", "LONGNAME1");
  EXPECT_EQ(std::strlen(fx->GetFormula()), 1023u);
  EXPECT_EQ(std::string(fx->GetFormula(), 19), "LONGNAME1+LONGNAME1");
  // A renamed formula leaves no old bytes behind its end.
  fx->SetFormula("A");
  fx->RenameLinks("A", "B");
  EXPECT_EQ(fx->Formula[2], 0);
  EXPECT_EQ(fx->Formula[FormulaFncBlkDef::kFormulaSize - 2], 0);
}

// Random formulas renamed here and by a regular expression in python3.
TEST(FXFncBlkDef, RenameAgreesWithARegularExpression) {
  SKIP_WITHOUT_PEER(HavePython(), "python3");
  // The fragments are joined without separators, so neighbours can merge into longer names, as AI1
  // and 10 do. None holds a tab or line break, which keeps the columns of the case file apart.
  const char *fragments[] = {"AI1", "ai1", "AI10", "xAI1", "AI1_b", "#AI1", "Ai1#", "PID2", "pid2", "min", "if",
                          "+",   "-",   "*",    "/",    "(",     ")",    ",",    "<>",   " ",    "  ", "1.5",
                          "10",  "&",   "|",    "!",    "\"",    "."};
  const char *olds[] = {"AI1", "pid2", "ai10"};
  const char *news[] = {"ROOM", "t", ""};
  // The fixed seed and the plain modulo repeat the same 400 cases in each run, so a reported case
  // number can be found again.
  std::mt19937 random(20240611);
  std::ostringstream cases;
  std::vector<std::string> ours;
  for (int i = 0; i < 400; ++i) {
    std::string formula;
    // At most 12 fragments of up to 5 characters stay far below 1023, so cutting plays no part
    // here.
    const int count = 1 + static_cast<int>(random() % 12);
    for (int k = 0; k < count; ++k)
      formula += fragments[random() % std::size(fragments)];
    const char *from = olds[random() % std::size(olds)];
    const char *to = news[random() % std::size(news)];
    cases << formula << '\t' << from << '\t' << to << '\n';
    auto fx = Create(kBlkFX, "FX1", formula.c_str());
    fx->RenameLinks(from, to);
    ours.push_back(fx->GetFormula());
  }
  // The process id keeps test runs going on at the same time from sharing a file.
  const std::string path =
      (std::filesystem::temp_directory_path() / ("rename_" + std::to_string(getpid()) + ".txt")).string();
  {
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string text = cases.str();
    std::fwrite(text.data(), 1, text.size(), f);
    // Closing flushes the cases before the script opens the file.
    std::fclose(f);
  }
  auto output = RunPeer("python3 " QUILLON_TESTDATA_DIR "/formulas/rename_whole_words.py " + path);
  // Removed before the assertion, so a failed script leaves no file behind.
  std::filesystem::remove(path);
  ASSERT_TRUE(output.has_value());
  std::istringstream lines(*output);
  std::string line;
  size_t i = 0;
  for (; std::getline(lines, line); ++i) {
    ASSERT_LT(i, ours.size());
    EXPECT_EQ(ours[i], line) << "case " << i;
  }
  // The loop stops where the script's output does, so missing lines show up only here.
  EXPECT_EQ(i, ours.size());
}

} // namespace
