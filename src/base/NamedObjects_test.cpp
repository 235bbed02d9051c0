// Named mutexes, semaphores and the shared memory area, within one process
// and against a second process of this test program.
#include "base/MultiReaderLock.h"
#include "base/NamedMutex.h"
#include "base/NamedObject.h"
#include "base/NamedSemaphore.h"
#include "base/RefHolder.h"
#include "base/SharedMemMgr.h"
#include "base/StopWatch.h"
#include "base/SyncLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// POSIX leaves it to the program to declare environ; Child copies it to build the environment of
// the process it starts.
extern char **environ;

namespace {

using namespace std::chrono_literals;

// Gives a name such as "test_mutex_4711_0". Named objects are shared by all processes of the user,
// so the process id keeps two runs apart and the counter keeps the tests of one run apart. A child
// cannot work the name out, its process id being another, and gets it through the environment.
std::string UniqueName(const char *what) {
  static std::atomic<int> counter{0};
  return std::string("test_") + what + "_" + std::to_string(getpid()) + "_" +
         std::to_string(counter++);
}

// ---- The second process ----------------------------------------------------
// The test program started with QUILLON_TEST_CHILD=<role> and
// QUILLON_TEST_NAME=<object name> plays one role before main and exits; it
// reports on stdout line by line and reads go-ahead lines from stdin.

void Say(const char *line) {
  std::printf("%s\n", line);
  // Stdout is a pipe in the child and so fully buffered; without the flush the parent would wait
  // for a line that is still in the buffer.
  std::fflush(stdout);
}

// Also returns at the end of the input, so a child does not hang here once the parent has closed
// its end of the pipe.
void AwaitLine() {
  char c;
  while (read(0, &c, 1) == 1 && c != '\n') {
  }
}

// The result becomes the exit code: 0 when the role went as planned, 2 to 4 for the step that
// failed, 9 for an unknown role. The tests expect 0 from Child::Wait.
int PlayChild(const std::string &role, const char *name) {
  std::string error;
  if (role == "try-mutex") {
    auto mutex = NamedMutex::Open(name, false, nullptr, error);
    if (!mutex)
      return 2;
    if (mutex->Wait(100))
      return 3; // the parent holds it: this must time out
    Say("blocked");
    if (!mutex->Wait(60000))
      return 4;
    Say("got");
    mutex->Release();
    return 0;
  }
  if (role == "abandon-mutex") {
    auto mutex = NamedMutex::Open(name, false, nullptr, error);
    if (!mutex || !mutex->Wait(60000))
      return 2;
    Say("held");
    AwaitLine();
    // _exit runs no destructors, so neither Release nor the closing of the handle gives the mutex
    // back; only the end of the process does.
    _exit(0); // ends while holding it
  }
  if (role == "write-block") {
    bool created = false;
    auto *block = static_cast<uint32_t *>(SharedMemMap(name, 8, &created));
    if (!block || created)
      return 2; // the parent made it first
    // Reading one word and writing another tests both directions: the parent put 41 in block[0]
    // and looks for 42 in block[1].
    block[1] = block[0] + 1;
    Say("written");
    AwaitLine();
    return 0;
  }
  if (role == "write-lock") {
    MTXSyncLock lock(name);
    if (!lock.IsValid())
      return 2;
    // Said before the call that blocks, so that the parent, having read it, can take the silence
    // that follows as the lock keeping this process out.
    Say("waiting");
    if (!lock.WriteLock())
      return 3;
    Say("locked");
    lock.WriteUnlock();
    return 0;
  }
  if (role == "lock-any") {
    RefHolder<MultiReaderLock> lock(CreateMultiReaderLock(name, 3));
    if (!lock)
      return 2;
    Say("waiting");
    int index = lock->LockAny();
    char line[32];
    // The index goes to the parent, which has freed one known place and checks that this is the
    // one taken.
    std::snprintf(line, sizeof line, "index %d", index);
    Say(line);
    lock->Release(index);
    return 0;
  }
  return 9;
}

// The initialiser runs before main, so a child plays its role and ends without running a single
// test. In the parent the variable is not set and start-up goes on.
const bool kChildPlayed = [] {
  const char *role = std::getenv("QUILLON_TEST_CHILD");
  if (!role)
    return false;
  const char *name = std::getenv("QUILLON_TEST_NAME");
  int code = PlayChild(role, name ? name : "");
  // _exit does not flush stdio buffers, so this has to come first.
  std::fflush(stdout);
  _exit(code);
}();

// The parent's side: starts this program again in a role.
class Child {
public:
  Child(const char *role, const std::string &name) {
    int toChild[2], fromChild[2];
    // Close-on-exec keeps the original descriptors out of the child, which gets only the copies
    // made on 0 and 1. Otherwise it would hold the write end of its own stdin and never see it
    // end. When a pipe cannot be made, pid_ stays -1 and Started() is false.
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0)
      return;
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e)
      env.emplace_back(*e);
    env.push_back(std::string("QUILLON_TEST_CHILD=") + role);
    env.push_back("QUILLON_TEST_NAME=" + name);
    // Holds pointers into the strings of env, so it is filled only once env is complete: a later
    // push_back there could move the strings. The list must end with a null pointer.
    std::vector<char *> envp;
    for (auto &e : env)
      envp.push_back(e.data());
    envp.push_back(nullptr);
    char self[] = "/proc/self/exe";
    char *argv[] = {self, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    // The parent's own executable, found before the child replaces /proc/self.
    char path[4096];
    // readlink writes no terminating zero, hence the byte kept free and the zero set below.
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n > 0) {
      path[n] = 0;
      if (posix_spawn(&pid_, path, &actions, nullptr, argv, envp.data()) != 0)
        pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop the child's ends: while it held the write end of the output pipe
    // itself, ReadLine would never see the end of the output when the child exits.
    close(toChild[0]);
    close(fromChild[1]);
    in_ = toChild[1];
    out_ = fromChild[0];
  }
  // Ends a child that is still running, as after a failed ASSERT, and reaps it. The test for a
  // positive pid_ matters, because kill with -1 would signal every process this user may signal;
  // reaped_ keeps the signal from a process id that may already belong to another process.
  ~Child() {
    if (in_ >= 0)
      close(in_);
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0)
      close(out_);
  }
  bool Started() const { return pid_ > 0; }

  /// The next line the child writes, or "" when none comes within 60 s.
  std::string ReadLine() {
    std::string line;
    auto until = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < until) {
      // Waits in slices of 100 ms so that the 60 s limit is looked at again even when the child
      // writes nothing.
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0)
        continue;
      char c;
      // One byte at a time, so nothing after the newline is taken and a later ReadLine or Silent
      // still sees it. At the end of the output, whatever came without a newline is returned.
      if (read(out_, &c, 1) != 1)
        break;
      if (c == '\n')
        return line;
      line += c;
    }
    return line;
  }
  /// True when no line (nor end) arrives within ms.
  bool Silent(int ms) {
    pollfd p{out_, POLLIN, 0};
    // Only 0, the time-out, counts as silence. A hang-up makes poll return 1, so a child that died
    // early does not pass for one that is blocked.
    return poll(&p, 1, ms) == 0;
  }
  void Go() {
    if (write(in_, "\n", 1) != 1) {
    }
  }
  /// The child's exit code (-1 when it did not exit normally within 60 s).
  int Wait() {
    for (auto until = std::chrono::steady_clock::now() + 60s;
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(1ms)) {
      int status = 0;
      // WNOHANG with a short sleep instead of a blocking wait: a child that hangs makes the test
      // fail after 60 s, and the destructor then kills it.
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
    }
    return -1;
  }

private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  bool reaped_ = false;
};

// ---- Within one process ------------------------------------------------------

TEST(NamedMutex, IsReentrantAndOwnedByItsThread) {
  std::string name = UniqueName("mutex");
  std::string error;
  bool created = false;
  auto mutex = NamedMutex::Open(name.c_str(), false, &created, error);
  ASSERT_TRUE(mutex) << error;
  EXPECT_TRUE(created);
  // A second handle to the same mutex. The steps below take and release through both, which shows
  // that the holder and the depth belong to the mutex and not to the handle.
  auto again = NamedMutex::Open(name.c_str(), false, &created, error);
  ASSERT_TRUE(again);
  EXPECT_FALSE(created);

  EXPECT_FALSE(mutex->Release()) << "released without being held";
  ASSERT_TRUE(mutex->Wait(0));
  ASSERT_TRUE(again->Wait(0)) << "the same mutex, held by this thread";
  std::thread([&] {
    EXPECT_FALSE(again->Release());
    StopWatch watch;
    EXPECT_FALSE(mutex->Wait(60));
    // Slightly less than the 60 ms asked for, leaving room for timer rounding.
    EXPECT_GE(watch.Milliseconds(), 55);
  }).join();
  // Two waits need two releases; the third finds the mutex free and fails. The thread after that
  // shows that it is free for others too.
  EXPECT_TRUE(mutex->Release());
  EXPECT_TRUE(again->Release());
  EXPECT_FALSE(mutex->Release());
  std::thread([&] {
    EXPECT_TRUE(mutex->Wait(60000));
    mutex->Release();
  }).join();
}

TEST(NamedMutex, InitialOwnerHoldsANewMutexOnly) {
  std::string name = UniqueName("owner");
  std::string error;
  bool created = false;
  auto first = NamedMutex::Open(name.c_str(), true, &created, error);
  ASSERT_TRUE(first);
  EXPECT_TRUE(created);
  EXPECT_TRUE(first->HeldByCaller());
  std::thread([&] {
    bool made = true;
    // Asks for ownership too, but the mutex exists already, so the request has no effect. This
    // runs on another thread because HeldByCaller goes by the calling thread and would be true on
    // the first one.
    auto second = NamedMutex::Open(name.c_str(), true, &made, error);
    ASSERT_TRUE(second);
    EXPECT_FALSE(made);
    EXPECT_FALSE(second->HeldByCaller());
  }).join();
  EXPECT_TRUE(first->Release());
}

TEST(NamedMutex, WaitAnyTakesTheLowestFreeOne) {
  std::vector<std::unique_ptr<NamedMutex>> mutexes;
  std::vector<NamedMutex *> list;
  std::string error;
  for (int i = 0; i < 3; ++i) {
    mutexes.push_back(NamedMutex::Open(UniqueName("any").c_str(), false, nullptr, error));
    list.push_back(mutexes.back().get());
  }
  // Signals twice: true lets the holder give up mutex 0, back to false lets it give up mutex 1.
  // The holder has to release them itself, since a mutex belongs to the thread that took it.
  std::atomic<bool> release{false};
  std::atomic<bool> holding{false};
  std::thread holder([&] {
    list[0]->Wait(-1);
    list[1]->Wait(-1);
    holding = true;
    while (!release)
      std::this_thread::sleep_for(1ms);
    list[0]->Release(); // 1 stays held: the waiter can only get 0
    while (release)
      std::this_thread::sleep_for(1ms);
    list[1]->Release();
  });
  while (!holding)
    std::this_thread::sleep_for(1ms);
  EXPECT_EQ(NamedMutex::WaitAny(list.data(), 2, 30), -1);
  // 0 and 1 are held, so a mere try over all three passes them by and takes 2.
  EXPECT_EQ(NamedMutex::WaitAny(list.data(), 3, 0), 2);
  list[2]->Release();
  EXPECT_EQ(NamedMutex::WaitAny(list.data(), 0, 0), -1);
  release = true;
  EXPECT_EQ(NamedMutex::WaitAny(list.data(), 2, 60000), 0);
  list[0]->Release();
  // WaitAny can have returned 0 only after the holder saw true, so the change back cannot slip
  // past it.
  release = false;
  holder.join();
}

TEST(NamedMutex, RefusesNamesItCannotUse) {
  std::string error;
  EXPECT_FALSE(NamedMutex::Open("", false, nullptr, error));
  EXPECT_FALSE(NamedMutex::Open(std::string(300, 'n').c_str(), false, nullptr, error));
  EXPECT_NE(error.find("too long"), std::string::npos) << error;
  // Names with separators and other characters are escaped, not cut.
  auto odd = NamedMutex::Open((UniqueName("odd") + "/..\\ a").c_str(), false, nullptr, error);
  EXPECT_TRUE(odd) << error;
}

TEST(NamedMutex, AnObjectOthersCouldOpenIsRefused) {
  std::string name = UniqueName("foreign");
  std::string error;
  std::string system = NamedObject::SystemName(NamedObject::Kind::Mutex, name.c_str(), error);
  int fd = shm_open(system.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  // Set separately because the umask cuts the mode given at creation: with a umask of 022, 0666
  // would end up as 0644.
  fchmod(fd, 0666); // as if another user had made it for everyone
  close(fd);
  auto mutex = NamedMutex::Open(name.c_str(), false, nullptr, error);
  EXPECT_FALSE(mutex);
  EXPECT_NE(error.find("not private"), std::string::npos) << error;
  shm_unlink(system.c_str());
}

TEST(NamedSemaphore, CountsUpToItsMaximumAndIsReleasedByAnyThread) {
  std::string name = UniqueName("sem");
  std::string error;
  bool created = false;
  auto sem = NamedSemaphore::Open(name.c_str(), 0, 1, &created, error);
  ASSERT_TRUE(sem) << error;
  EXPECT_TRUE(created);
  EXPECT_FALSE(sem->Wait(0));
  EXPECT_TRUE(sem->Release());
  // The count went from 0 to 1, which is the maximum, so this release is refused and the count
  // stays 1.
  EXPECT_FALSE(sem->Release()) << "above the maximum";
  EXPECT_EQ(sem->Count(), 1);
  EXPECT_TRUE(sem->Wait(0));
  std::thread releaser([&] {
    std::this_thread::sleep_for(20ms); // lets the wait below begin first
    sem->Release();
  });
  EXPECT_TRUE(sem->Wait(60000));
  releaser.join();
  StopWatch watch;
  EXPECT_FALSE(sem->Wait(50));
  EXPECT_GE(watch.Milliseconds(), 45);
  // The initial count 2 exceeds the maximum 1, which is refused even though the semaphore exists.
  EXPECT_FALSE(NamedSemaphore::Open(name.c_str(), 2, 1, nullptr, error));
}

TEST(NamedSemaphore, AnObjectLeftByACrashedProcessIsMadeFresh) {
  std::string name = UniqueName("stale");
  std::string error;
  std::string system = NamedObject::SystemName(NamedObject::Kind::Semaphore, name.c_str(), error);
  // A file of the right owner and size but with no process holding it.
  int fd = shm_open(system.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  // Bytes that are no valid semaphore. The count of 1 expected below can only come from the
  // initialiser having run over them.
  std::vector<char> junk(64, 0x7f);
  ASSERT_EQ(write(fd, junk.data(), junk.size()), static_cast<ssize_t>(junk.size()));
  close(fd);
  bool created = false;
  auto sem = NamedSemaphore::Open(name.c_str(), 1, 1, &created, error);
  ASSERT_TRUE(sem) << error;
  EXPECT_TRUE(created);
  EXPECT_EQ(sem->Count(), 1);
  sem.reset();
  // The last one to close removes it.
  fd = shm_open(system.c_str(), O_RDONLY, 0);
  EXPECT_LT(fd, 0);
  if (fd >= 0)
    close(fd);
}

TEST(SharedMemMgr, BlocksChainInTheAreaAndAreFoundByName) {
  std::string manager = UniqueName("mgr");
  SharedMemMgr memory(manager.c_str(), SharedMemMgr::kDefaultAreaSize);
  bool created = false;
  auto *first = static_cast<uint8_t *>(memory.map("first", 4, &created));
  ASSERT_NE(first, nullptr) << memory.ErrorText();
  EXPECT_TRUE(created);
  auto *second = static_cast<uint8_t *>(memory.map("second", 1, &created));
  ASSERT_NE(second, nullptr);
  // 64-byte header, 64 data bytes for the first block, then the next header.
  EXPECT_EQ(second - first, 128);
  EXPECT_EQ(memory.map("first", 4, &created), first);
  EXPECT_FALSE(created);
  EXPECT_EQ(memory.map("second", 1, &created), second);
  // A block does not grow: asking for more than it has is refused.
  EXPECT_EQ(memory.map("first", 65, &created), nullptr);
}

TEST(SharedMemMgr, AFirstBlockLargerThanTheAreaIsRefusedWithTheOverflowText) {
  struct Case {
    int32_t size;
    bool fits;
  };
  // The check counts 128 bytes on top of the block: 65408 + 128 = 65536 just fills the area, 65409
  // + 128 = 65537 is one too many and is the figure in the error text.
  for (Case c : {Case{65408, true}, Case{65409, false}}) {
    std::string manager = UniqueName("mgr");
    SharedMemMgr memory(manager.c_str(), 65536);
    bool created = false;
    void *block = memory.map("big", c.size, &created);
    EXPECT_EQ(block != nullptr, c.fits) << c.size;
    if (!c.fits) {
      EXPECT_STREQ(memory.ErrorText(), "SharedMemMgr::map(): overflow max=65536 req=65537 bytes.");
    }
  }
}

TEST(SharedMemMgr, NamesLongerThanTheStoredWidthAreRefused) {
  std::string manager = UniqueName("mgr");
  SharedMemMgr memory(manager.c_str(), 4096);
  bool created = false;
  // 55 characters is the longest name accepted, 56 the shortest refused.
  EXPECT_NE(memory.map(std::string(55, 'n').c_str(), 4, &created), nullptr);
  EXPECT_EQ(memory.map(std::string(56, 'n').c_str(), 4, &created), nullptr);
  EXPECT_NE(std::string(memory.ErrorText()).find("name longer"), std::string::npos);
  // Without the refusal this would find the 55-character block.
  EXPECT_EQ(memory.map((std::string(55, 'n') + "x").c_str(), 4, &created), nullptr);
}

// ---- Against a second process -------------------------------------------------

TEST(NamedMutexAcrossProcesses, ASecondProcessBlocksUntilTheHolderReleases) {
  std::string name = UniqueName("xmutex");
  std::string error;
  auto mutex = NamedMutex::Open(name.c_str(), false, nullptr, error);
  ASSERT_TRUE(mutex);
  // Taken before the child starts, so that the child's first wait of 100 ms is certain to time
  // out.
  ASSERT_TRUE(mutex->Wait(0));
  Child child("try-mutex", name);
  ASSERT_TRUE(child.Started());
  ASSERT_EQ(child.ReadLine(), "blocked");
  EXPECT_TRUE(child.Silent(100)) << "the child got the mutex while it was held";
  mutex->Release();
  EXPECT_EQ(child.ReadLine(), "got");
  EXPECT_EQ(child.Wait(), 0);
}

TEST(NamedMutexAcrossProcesses, AMutexAbandonedByAnEndedProcessCanBeTaken) {
  std::string name = UniqueName("xabandon");
  std::string error;
  // Opened before the child and kept open throughout, so the object outlives the child and the
  // last wait meets the abandoned mutex, not a newly made one.
  auto mutex = NamedMutex::Open(name.c_str(), false, nullptr, error);
  ASSERT_TRUE(mutex);
  Child child("abandon-mutex", name);
  ASSERT_EQ(child.ReadLine(), "held");
  EXPECT_FALSE(mutex->Wait(50));
  child.Go();
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_TRUE(mutex->Wait(60000));
  mutex->Release();
}

TEST(NamedMutexAcrossProcesses, MultiReaderLockWriterKeepsOutAnotherProcess) {
  std::string name = UniqueName("xmrlk");
  RefHolder<MultiReaderLock> lock(CreateMultiReaderLock(name.c_str(), 3));
  ASSERT_TRUE(lock);
  ASSERT_TRUE(lock->LockAll());
  Child child("lock-any", name);
  ASSERT_EQ(child.ReadLine(), "waiting");
  EXPECT_TRUE(child.Silent(100));
  // Frees the middle place only, so the child must report index 1; 0 and 2 are still held here.
  ASSERT_TRUE(lock->Release(1));
  EXPECT_EQ(child.ReadLine(), "index 1");
  EXPECT_EQ(child.Wait(), 0);
  lock->ReleaseAll();
}

TEST(NamedMutexAcrossProcesses, TwoProcessesMapTheSameBlock) {
  std::string name = UniqueName("xblk");
  bool created = false;
  auto *block = static_cast<uint32_t *>(SharedMemMap(name.c_str(), 8, &created));
  ASSERT_NE(block, nullptr) << SharedMemMgr::Default().ErrorText();
  EXPECT_TRUE(created);
  // Written before the child starts, which reads it to compute block[1].
  block[0] = 41;
  Child child("write-block", name);
  ASSERT_EQ(child.ReadLine(), "written");
  EXPECT_EQ(block[1], 42u);
  child.Go();
  EXPECT_EQ(child.Wait(), 0);
}

TEST(NamedMutexAcrossProcesses, MTXSyncLockReaderKeepsOutAWriterOfAnotherProcess) {
  std::string name = UniqueName("xsync");
  MTXSyncLock lock(name.c_str());
  ASSERT_TRUE(lock.IsValid()) << lock.ErrorText();
  ASSERT_TRUE(lock.ReadLock());
  Child child("write-lock", name);
  ASSERT_EQ(child.ReadLine(), "waiting");
  EXPECT_TRUE(child.Silent(150));
  lock.ReadUnlock();
  EXPECT_EQ(child.ReadLine(), "locked");
  EXPECT_EQ(child.Wait(), 0);
}

} // namespace
