// The tool's start-up: the OEM text names the application (or its absence
// ends the program before any window, with a line on the standard output),
// and the built program's resources hold it.
#include "brennicwin/BrennicTestKit_test.h"

#include "base/ApplicationName.h"
#include "platform/ResourceScript.h"
#include "platform/ResourceSet.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

/// What a call writes to the standard output.
template <typename Call> std::string StandardOutput(const std::string &file, Call call) {
  // Empties stdio's buffer first, so that text printed before the call goes to the real output and
  // not into the file.
  std::fflush(stdout);
  const int saved = dup(1);
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  dup2(fd, 1);
  close(fd);
  call();
  // The call's text may still sit in stdio's buffer. It has to be flushed while descriptor 1 is
  // the file, or it would come out on the restored output and be missing from the result.
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  std::FILE *in = std::fopen(file.c_str(), "rb");
  std::string text;
  char chunk[256];
  size_t n;
  while (in && (n = std::fread(chunk, 1, sizeof chunk, in)) > 0)
    text.append(chunk, n);
  if (in)
    std::fclose(in);
  return text;
}

using BrennicStartupTest = BrennicWindowTest;

TEST_F(BrennicStartupTest, WithoutTheOemTextNoWindowOpens) {
  // Starts as true, so the check below passes only when BrennicAppStart really answered false.
  bool started = true;
  const std::string out = StandardOutput(folder / "out.txt", [&] { started = BrennicAppStart(nullptr); });
  EXPECT_FALSE(started);
  EXPECT_EQ("oemInit error: Read OEM RCData Error:\n", out);
  EXPECT_EQ(0, theOpenDialogList.count());
}

TEST_F(BrennicStartupTest, TheOemTextNamesTheApplication) {
  // A given name, a name of blanks only and a text without the name line: the last two both fall
  // back to "Brennic".
  const struct {
    const char *text;
    const char *title;
  } cases[] = {{"ApplicationName=Tester\n", "Tester, Version V636"},
               {"ApplicationName=   \n", "Brennic, Version V636"},
               {"Other=1\n", "Brennic, Version V636"}};
  for (const auto &c : cases) {
    RcDataResource data;
    // strlen leaves out the closing NUL, so the start-up has to find the text's end from the
    // number of bytes.
    data.bytes.assign(c.text, c.text + std::strlen(c.text));
    ASSERT_TRUE(BrennicAppStart(&data));
    harness.settle();
    ASSERT_GE(theOpenDialogList.count(), 1);
    Form *form = theOpenDialogList.at(0)->form;
    EXPECT_EQ(c.title, form->intl()->window()->windowTitle().toStdString()) << c.text;
    // The name is the title up to the comma: "Tester, Version V636" gives "Tester".
    EXPECT_EQ(std::string(c.title).substr(0, std::string(c.title).find(',')), theApplicationName);
    // Each pass closes its window, so that the next one finds its own form at index 0.
    form->close();
    harness.settle();
  }
}

TEST_F(BrennicStartupTest, TheProgramCarriesItsOemText) {
  const RcDataResource *data = ProgramResources().FindRcData(kBrennicOemData);
  ASSERT_NE(nullptr, data);
  const std::string text(data->bytes.begin(), data->bytes.end());
  EXPECT_NE(std::string::npos, text.find("ApplicationName=Brennic"));
}

} // namespace
