/*
 * Checks the settings store through its key class, and the text format beneath it through direct
 * parse and write calls. The fixture points the configuration folder at a temporary one, so each
 * test starts without a store and may also write or read its file directly. Keys hold no cached
 * content: a value put through one object is read back from the file by the next. The later tests
 * cover failures, damaged files, several threads or processes at once, and a store that cannot be
 * written.
 */
#include "base/RegKey.h"
#include "base/RegistryFile.h"
#include "base/TestPeer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

class RegKeyTest : public ::testing::Test {
protected:
  TempFolder temp;
  // Needs temp.Path(), so it must stay declared after temp.
  ScopedEnv home{"QUILLON_HOME", temp.Path()};
};

// Turns a missing value into a visible text, which keeps it apart from a value that is there but
// empty.
std::string Get(const RegKey &key, const char *name) {
  std::string value;
  return key.GetString(name, value) ? value : "<none>";
}

TEST_F(RegKeyTest, StoreLivesInTheConfigFolder) {
  EXPECT_EQ(RegKey::StorePath(), temp / "registry.ini");
}

// The store holds saved logins: a new store and one written anew over a
// store that others could read are both owner-only.
TEST_F(RegKeyTest, TheStoreIsOwnerOnly) {
  // With this mask an ordinary new file would get 0644, so the 0600 below must come from the
  // store's own writing and not from a strict mask in the environment.
  const mode_t oldMask = umask(022);
  struct stat st {};
  {
    RegKey key(RegKey::kCurrentUser, "SOFTWARE\\Talvora\\UserAccountInfo");
    key.PutString("Account", "a@example.com");
  }
  ASSERT_EQ(stat(RegKey::StorePath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(chmod(RegKey::StorePath().c_str(), 0644), 0);
  // The write replaces the file instead of filling the old one, so the loosened mode must not
  // carry over.
  RegKey(RegKey::kCurrentUser, "SOFTWARE\\Talvora\\UserAccountInfo").PutString("Password", "x");
  ASSERT_EQ(stat(RegKey::StorePath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The mask belongs to the whole process, so later tests would otherwise run with the changed
  // one.
  umask(oldMask);
}

TEST_F(RegKeyTest, PutAndGetTextValues) {
  {
    // The trailing backslash adds no empty level: the file below shows the key without it.
    RegKey key(RegKey::kCurrentUser, "SOFTWARE\\Talvora\\");
    EXPECT_FALSE(key.IsReadOnly());
    EXPECT_EQ(Get(key, "ServerHost"), "<none>");
    key.PutString("ServerHost", "relay.example");
    key.PutString("BasePort", "7100");
    key.PutString("ServerHost", "other.example"); // replaces
  }
  // Opening the key has made a section for each level above it. The replaced value keeps its first
  // place, ahead of the one added after it.
  EXPECT_EQ(temp.Read("registry.ini"), "[HKEY_CURRENT_USER]\n\n"
                                       "[HKEY_CURRENT_USER\\SOFTWARE]\n\n"
                                       "[HKEY_CURRENT_USER\\SOFTWARE\\Talvora]\n"
                                       "ServerHost=other.example\n"
                                       "BasePort=7100\n\n");
  RegKey again(RegKey::kCurrentUser, "software\\TALVORA"); // names ignore case
  EXPECT_EQ(Get(again, "serverhost"), "other.example");
  EXPECT_EQ(Get(again, "BasePort"), "7100");
  // Opening creates this key under the other root, where it starts without values.
  RegKey machine(RegKey::kLocalMachine, "SOFTWARE\\Talvora");
  EXPECT_EQ(Get(machine, "BasePort"), "<none>"); // roots are apart
}

TEST_F(RegKeyTest, AnyBytesSurvive) {
  // Each pair holds something the text format could mistake for its own syntax or lose:
  // separators, brackets, comment signs, escapes, line ends, bytes above 127, outer spaces, and an
  // empty name.
  const std::vector<std::pair<std::string, std::string>> values = {
      {"", "default value"},
      {"with=equals", "a=b=c"},
      {"[looks like a section]", "[x]"},
      {";comment-like", "#also"},
      {"back\\slash", "C:\\Program Files\\x\\"},
      {"lines", "one\ntwo\r\nthree\t"},
      {"high", "caf\xE9 \xFF"},
      {" spaced ", "  both ends  "},
  };
  {
    RegKey key(RegKey::kCurrentUser, "SOFTWARE\\Odd ] % keys\\sub");
    for (const auto &[name, value] : values)
      key.PutString(name.c_str(), value.c_str());
  }
  // A second key object reads from the file, so the values have gone through writing and parsing.
  RegKey key(RegKey::kCurrentUser, "SOFTWARE\\Odd ] % keys\\sub");
  ASSERT_EQ(key.ValueCount(), static_cast<int32_t>(values.size()));
  for (size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(values[i].first);
    EXPECT_EQ(Get(key, values[i].first.c_str()), values[i].second);
    // The index follows the order of making, so position i must give back the i-th name exactly.
    EXPECT_EQ(key.ValueName(static_cast<int32_t>(i)), values[i].first);
  }
  RegKey parent(RegKey::kCurrentUser, "SOFTWARE");
  // The listed name must come back in its plain form, whatever the section header needed to hold
  // the bracket and the percent sign.
  EXPECT_EQ(parent.SubKeyName(0), "Odd ] % keys");
}

TEST_F(RegKeyTest, EnumerationAndChildKeys) {
  RegKey root(RegKey::kCurrentUser, "SOFTWARE\\Talvora");
  RegKey quillon(root, "Quillon");
  EXPECT_EQ(quillon.Path(), "SOFTWARE\\Talvora\\Quillon");
  quillon.PutString("TimeOut", "500");
  // Made out of order on purpose. Sorting without regard to case gives Alpha, beta, Quillon, while
  // plain byte order would put Quillon before beta.
  RegKey(root, "beta");
  RegKey(root, "Alpha");
  EXPECT_EQ(root.SubKeyCount(), 3);
  EXPECT_EQ(root.SubKeyName(0), "Alpha");
  EXPECT_EQ(root.SubKeyName(1), "beta");
  EXPECT_EQ(root.SubKeyName(2), "Quillon");
  EXPECT_EQ(root.SubKeyName(3), "");
  EXPECT_EQ(root.SubKeyName(-1), "");
  // The value put above belongs to the child key and must not be counted for its parent.
  EXPECT_EQ(root.ValueCount(), 0);
  EXPECT_EQ(root.ValueName(0), std::nullopt);
  EXPECT_TRUE(root.HasSubKey("QUILLON"));
  EXPECT_FALSE(root.HasSubKey("Missing"));
}

TEST_F(RegKeyTest, DeleteKeyTakesEverythingBelow) {
  RegKey top(RegKey::kCurrentUser, "SOFTWARE\\Talvora");
  {
    RegKey deep(RegKey::kCurrentUser, "SOFTWARE\\Talvora\\Gone\\Level1\\Level2");
    deep.PutString("v", "1");
    RegKey side(RegKey::kCurrentUser, "SOFTWARE\\Talvora\\Gone\\Other");
    // Shares its first letters with the deleted key, so a deletion that compared plain prefixes
    // without the separator would take it too.
    RegKey keep(RegKey::kCurrentUser, "SOFTWARE\\Talvora\\Gonebut");
  }
  top.DeleteKey("Gone");
  EXPECT_FALSE(top.HasSubKey("Gone"));
  EXPECT_TRUE(top.HasSubKey("Gonebut"));
  EXPECT_EQ(top.SubKeyCount(), 1);
  // Looks into the file itself, as a nested section left behind would not show among the direct
  // sub keys.
  EXPECT_EQ(temp.Read("registry.ini").find("Level"), std::string::npos);
  top.DeleteKey("NeverThere"); // nothing happens
  // An empty name returns early; it must not be taken as the key itself.
  top.DeleteKey("");
  EXPECT_EQ(top.SubKeyCount(), 1);
}

TEST_F(RegKeyTest, DeleteValue) {
  RegKey key(RegKey::kCurrentUser, "SOFTWARE\\Talvora");
  key.PutString("a", "1");
  key.PutString("b", "2");
  // The name was put in lower case, so this also shows that deletion ignores case.
  key.DeleteValue("A");
  key.DeleteValue("missing"); // no error
  EXPECT_EQ(Get(key, "a"), "<none>");
  EXPECT_EQ(key.ValueCount(), 1);
  // Indexes close up after a deletion: b moves from 1 to 0.
  EXPECT_EQ(key.ValueName(0), "b");
}

TEST_F(RegKeyTest, AFailureThrowsItsOwnText) {
  // The store's file is a folder: nothing can be read or written.
  ASSERT_EQ(mkdir((temp / "registry.ini").c_str(), 0755), 0);
  // Keeps copies of the texts, so the first can be compared after later errors were thrown.
  std::vector<std::string> texts;
  for (const char *name : {"First", "Second"}) {
    try {
      RegKey key(RegKey::kCurrentUser, name);
      ADD_FAILURE() << "opened";
    } catch (const RegistryError &error) {
      texts.emplace_back(error.Text());
    }
  }
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].rfind("Registry Error:(", 0), 0u);
  EXPECT_NE(texts[0].find(") Opening key\n"), std::string::npos);
  try {
    // An unknown root is refused before the store is read, so this fails whatever state the file
    // is in.
    RegKey key(7, "x");
    ADD_FAILURE() << "opened under an unknown root";
  } catch (const RegistryError &error) {
    EXPECT_NE(std::string(error.what()).find("Opening key"), std::string::npos);
    EXPECT_EQ(texts[0], texts[1]); // an earlier error's text stays as it was
  }
}

TEST_F(RegKeyTest, ErrorsThrownOnSeveralThreadsKeepTheirTexts) {
  // Opened while the store still works; the folder put in its place afterwards makes the later
  // writes fail, not the opening.
  RegKey key(RegKey::kCurrentUser, "SOFTWARE");
  ASSERT_EQ(rename((temp / "registry.ini").c_str(), (temp / "kept").c_str()), 0);
  ASSERT_EQ(mkdir((temp / "registry.ini").c_str(), 0755), 0);
  std::vector<std::thread> threads;
  // One counter for each thread, so the threads write to separate elements and need no lock here.
  std::vector<int> good(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, &key, &good] {
      const std::string name = "value" + std::to_string(t);
      for (int i = 0; i < 20; ++i) {
        try {
          key.PutString(name.c_str(), "x");
        } catch (const RegistryError &error) {
          // Adds 1 when the text names this thread's own value, such as "for:value2" on thread 2;
          // a buffer shared between threads could mix the names up.
          good[static_cast<size_t>(t)] += std::string(error.Text()).find("for:" + name + "\n") != std::string::npos;
        }
      }
    });
  for (auto &t : threads)
    t.join();
  for (int g : good)
    EXPECT_EQ(g, 20);
}

TEST_F(RegKeyTest, AHandEditedStoreReads) {
  // Mixes Windows line ends, a doubled and a trailing backslash in a header, a value before any
  // key, and a header that is never closed.
  temp.Write("registry.ini", "; settings\r\n"
                             "stray=before any key\r\n"
                             "[HKEY_CURRENT_USER\\SOFTWARE\\\\Talvora\\]\r\n"
                             "Host=h1\r\n"
                             "no equals sign here\r\n"
                             "\r\n"
                             "[broken\r\n"
                             "Lost=yes\r\n"
                             "[HKEY_CURRENT_USER\\SOFTWARE\\Talvora\\Deep\\Er]\r\n"
                             "Port=9\r\n"
                             "\x01\xFF junk \x00 bytes\n");
  RegKey key(RegKey::kCurrentUser, "SOFTWARE\\Talvora");
  EXPECT_EQ(Get(key, "Host"), "h1");
  // The value after the broken header must not fall to the key above it.
  EXPECT_EQ(Get(key, "Lost"), "<none>");
  // The file has no section for this level, just one for the key below it, yet it is listed as a
  // sub key.
  EXPECT_EQ(key.SubKeyName(0), "Deep");
  // A child name may hold several levels, since it is simply joined to the parent's path with a
  // backslash.
  RegKey deep(key, "Deep\\Er");
  EXPECT_EQ(Get(deep, "Port"), "9");
}

// A zero byte or a line the reader cannot place is damage a user may mend by
// hand: the values after it still read, and a write (here opening a key that
// is not there) keeps every line the store held.
TEST_F(RegKeyTest, ADamagedStoreIsReadPastItsDamageAndKeptWholeByTheNextWrite) {
  using namespace std::string_literals;
  // The s suffix on the literal keeps the bytes after the embedded zeros; a plain literal turned
  // into a string would end at the first one.
  const std::string damaged = "; hand-written note\n"
                              "stray=before any key\n"
                              "[HKEY_CURRENT_USER\\SOFTWARE\\Talvora]\n"
                              "Host=h1\n"
                              "\x01\xFF junk \0 bytes\n"
                              "no equals sign here\n"
                              "[broken\n"
                              "Lost=yes\n"
                              "[HKEY_CURRENT_USER\\SOFTWARE\\Talvora\\UserAccountInfo]\n"
                              "Account=a@example.com\n"
                              "Password=p\0ss\n"s;
  temp.Write("registry.ini", damaged);
  {
    RegKey account(RegKey::kCurrentUser, "SOFTWARE\\Talvora\\UserAccountInfo");
    EXPECT_EQ(Get(account, "Account"), "a@example.com");
    // Both sides are strings with a length, so the comparison goes past the zero byte.
    EXPECT_EQ(Get(account, "Password"), "p\0ss"s);
    RegKey other(RegKey::kCurrentUser, "SOFTWARE\\Other"); // a write of the whole store
    other.PutString("New", "1");
  }
  const std::string after = temp.Read("registry.ini");
  // Each line is looked for with its line end, so a line cut short or given extra bytes at its end
  // would not match.
  for (const std::string &line : {"; hand-written note"s, "stray=before any key"s, "\x01\xFF junk \0 bytes"s,
                                 "no equals sign here"s, "[broken"s, "Lost=yes"s, "Account=a@example.com"s})
    EXPECT_NE(after.find(line + "\n"), std::string::npos) << line;
  RegKey talvora(RegKey::kCurrentUser, "SOFTWARE\\Talvora");
  EXPECT_EQ(Get(talvora, "Host"), "h1");
  // The line was kept as text but has not become a value of the key above it.
  EXPECT_EQ(Get(talvora, "Lost"), "<none>");
  RegKey account(RegKey::kCurrentUser, "SOFTWARE\\Talvora\\UserAccountInfo");
  EXPECT_EQ(Get(account, "Password"), "p\0ss"s);
  RegKey other(RegKey::kCurrentUser, "SOFTWARE\\Other");
  EXPECT_EQ(Get(other, "New"), "1");
  // Written back again, the text stands still.
  EXPECT_EQ(RegistryFile::Parse(after).Text(), after);
}

TEST_F(RegKeyTest, ProcessesShareTheStoreWithoutLosingChanges) {
  { RegKey make(RegKey::kCurrentUser, "SOFTWARE\\Shared"); }
  std::vector<pid_t> children;
  for (int c = 0; c < 3; ++c) {
    // Each child puts ten values under names of its own. A change that wrote back an outdated copy
    // of the store would drop values of another child, and the final count would fall below 3 * 10
    // = 30.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int status = 0;
      try {
        RegKey key(RegKey::kCurrentUser, "SOFTWARE\\Shared");
        for (int i = 0; i < 10; ++i)
          key.PutString(("p" + std::to_string(c) + "_" + std::to_string(i)).c_str(), "v");
      } catch (...) {
        status = 1;
      }
      // Leaves without running destructors, so the child does not clean up the fixture's folder
      // while the parent and the other children still use it.
      _exit(status);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  RegKey key(RegKey::kCurrentUser, "SOFTWARE\\Shared");
  EXPECT_EQ(key.ValueCount(), 30);
}

// Opening where the store cannot be written falls back to read-only. Root
// may write anywhere, so the check runs in a child that becomes "nobody".
TEST_F(RegKeyTest, ReadOnlyFallback) {
  {
    RegKey key(RegKey::kLocalMachine, "SOFTWARE\\Talvora");
    key.PutString("Installed", "yes");
  }
  // The folder is closed as well as the file, because replacing a file by a rename needs write
  // permission on the folder.
  ASSERT_EQ(chmod(temp.Path().c_str(), 0555), 0);
  ASSERT_EQ(chmod((temp / "registry.ini").c_str(), 0444), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The group goes first: once the user is no longer root, the process may not change its group.
    if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
      _exit(10);
    try {
      RegKey key(RegKey::kLocalMachine, "SOFTWARE\\Talvora");
      // Each check in the child has its own exit code from 10 to 17, so the status the parent
      // compares with 0 tells which step failed.
      if (!key.IsReadOnly())
        _exit(11);
      std::string value;
      if (!key.GetString("Installed", value) || value != "yes")
        _exit(12);
      try {
        key.PutString("Installed", "no");
        // Reached when the write did not throw, which is the failure this step looks for.
        _exit(13);
      } catch (const RegistryError &error) {
        const std::string text = error.Text();
        if (text.rfind("Registry Error:(", 0) != 0 || text.find(") Putting value:no for:Installed\n") == std::string::npos)
          _exit(14);
      }
      try {
        // A read-only opening cannot create a key, so a missing one must throw.
        RegKey missing(RegKey::kLocalMachine, "SOFTWARE\\NotThere");
        _exit(15);
      } catch (const RegistryError &error) {
        if (std::string(error.Text()).find("Opening key") == std::string::npos)
          _exit(16);
      }
    } catch (...) {
      _exit(17);
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // Opened up again before the checks that may end the test, so the folder's content can be
  // removed either way.
  chmod(temp.Path().c_str(), 0700);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(RegistryFile, TextRoundTrip) {
  RegistryFile file;
  file.SetValue("HKEY_CURRENT_USER\\A\\B", "name", "line\nbreak\\");
  // A name that is itself the separator, with an empty value, is the hardest line to split again.
  file.SetValue("HKEY_CURRENT_USER\\A", "=", "");
  file.CreateKey("HKEY_LOCAL_MACHINE\\x%y]z");
  const std::string text = file.Text();
  RegistryFile again = RegistryFile::Parse(text);
  EXPECT_EQ(again.Text(), text);
  EXPECT_EQ(again.Value("hkey_current_user\\a\\b", "NAME"), "line\nbreak\\");
  EXPECT_EQ(again.Value("HKEY_CURRENT_USER\\A", "="), "");
  EXPECT_TRUE(again.HasKey("HKEY_LOCAL_MACHINE\\x%y]z"));
  // Section headers escape with a percent sign and the byte's hex code: % becomes %25 and ]
  // becomes %5D.
  EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\x%25y%5Dz]"), std::string::npos);
  // The name is written as its escape, so the first plain equals sign in the line is the
  // separator.
  EXPECT_NE(text.find("\\x3D="), std::string::npos);
}

// The reader takes one CR off each line's end (a file written on Windows);
// a line it keeps as it stands and that ends in more of them keeps every CR
// it still holds, so what the store writes reads and writes back the same.
TEST(RegistryFile, KeptLinesEndingInCarriageReturnsWriteBackByteForByte) {
  struct Case {
    const char *what;
    std::string text;
    std::string keptLine; // as written
  } cases[] = {
      {"after a value", "[Key]\nName=1\nnote\r\r\r", "note\r\r\r\n"},
      {"before any key", "; top\r\r\n[Key]\n", "; top\r\r\n"},
      {"nothing but CRs", "[Key]\n\r\r\r\nName=1\n", "\r\r\r\n"},
      {"a Windows line end", "[Key]\r\n; note\r\n", "; note\n"},
  };
  // For "; top" with two CRs, reading takes one off and writing puts one back, so the line is the
  // same again. The Windows line has its single CR taken off and none left, so it is written with
  // a bare line feed.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string written = RegistryFile::Parse(c.text).Text();
    EXPECT_NE(written.find(c.keptLine), std::string::npos) << written;
    // A second pass over the written text must change nothing.
    EXPECT_EQ(RegistryFile::Parse(written).Text(), written);
  }
}

// Each change writes the whole store again: the kept line stands still over
// every write.
TEST_F(RegKeyTest, AKeptLineEndingInCarriageReturnsOutlivesEveryWrite) {
  // The last line has no line feed; the first write has to add it and still keep all three CRs.
  temp.Write("registry.ini", "[HKEY_CURRENT_USER\\SOFTWARE\\Talvora]\nHost=h1\nnote\r\r\r");
  RegKey key(RegKey::kCurrentUser, "SOFTWARE\\Talvora");
  for (const char *count : {"1", "2", "3"}) {
    SCOPED_TRACE(count);
    // Three writes in a row would show a CR lost or gained with each of them, which a single write
    // might hide.
    key.PutString("Count", count);
    EXPECT_NE(temp.Read("registry.ini").find("\nnote\r\r\r\n"), std::string::npos);
  }
  EXPECT_EQ(Get(key, "Host"), "h1");
  EXPECT_EQ(Get(key, "Count"), "3");
}

} // namespace
