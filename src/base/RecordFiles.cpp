/*
 * Saves and loads whole byte blobs as files in the data folder. The calls that touch a file check
 * the name first and build its path afresh, so no state is kept between them. The two named pairs
 * at the end add just a fixed name to ReadWhole and WriteRecFile.
 */
#include "base/RecordFiles.h"

#include "base/ErrorHandler.h"
#include "base/FileServices.h"
#include "base/ProgramFolders.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {

constexpr const char *kCannotRead = "Cannot open file for reading";
constexpr const char *kReadError = "Error reading file";
constexpr const char *kCannotWrite = "Cannot open file for writing";
constexpr const char *kWriteError = "Error writing file";
constexpr const char *kDeleteError = "Error deleting file";

// The name becomes part of a path, so either separator could lead out of the data folder.
bool UsableName(const char *name) { return name && !std::strpbrk(name, "/\\"); }

// Measures the file, then reads that many bytes. The outputs are cleared first and filled after a
// full read, so a failure leaves a null pointer and length 0.
bool ReadWhole(const char *name, std::unique_ptr<uint8_t[]> &bytes, int64_t &length, const char **error) {
  bytes.reset();
  length = 0;
  const int64_t size = RecFileSize(name);
  if (size < 0)
    return FailWithText(error, kCannotRead);
  // An empty file still gets a one-byte block, so success gives a non-null pointer even with
  // length 0.
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[size > 0 ? static_cast<size_t>(size) : 1]);
  const int64_t read = ReadRecFile(name, buffer.get(), size, error);
  // A negative count has its text set already. A smaller one means the file shrank since it was
  // measured: 100 bytes then, 60 now.
  if (read != size)
    return read < 0 ? false : FailWithText(error, kReadError);
  bytes = std::move(buffer);
  length = size;
  return true;
}

} // namespace

std::string RecFilePath(const char *name) { return DataFolder() + (name ? name : "") + ".bin"; }

bool RecFileExists(const char *name) { return RecFileSize(name) > 0; }

int64_t RecFileSize(const char *name) {
  if (!UsableName(name))
    return -1;
  std::FILE *file = OpenFile(RecFilePath(name).c_str(), "rb");
  if (!file)
    return -1;
  struct stat info {};
  // A folder can be opened for reading too, so anything but a regular file counts as unreadable.
  const int64_t size = fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode) ? info.st_size : -1;
  std::fclose(file);
  return size;
}

int64_t ReadRecFile(const char *name, void *buffer, int64_t maximum, const char **error) {
  if (!UsableName(name)) {
    FailWithText(error, kCannotRead);
    return -1;
  }
  std::FILE *file = OpenFile(RecFilePath(name).c_str(), "rb");
  struct stat info {};
  if (!file || fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
    if (file)
      std::fclose(file);
    FailWithText(error, kCannotRead);
    return -1;
  }
  // For a file of 100 bytes, a maximum of 40 gives 40, 128 gives 100 and -5 gives 0.
  const int64_t wanted = maximum < info.st_size ? (maximum > 0 ? maximum : 0) : info.st_size;
  const size_t got = wanted > 0 && buffer ? std::fread(buffer, 1, static_cast<size_t>(wanted), file) : 0;
  std::fclose(file);
  if (static_cast<int64_t>(got) != wanted) {
    FailWithText(error, kReadError);
    return -1;
  }
  return wanted;
}

bool WriteRecFile(const char *name, const void *bytes, int64_t length, const char **error) {
  if (!UsableName(name) || length < 0 || (!bytes && length > 0))
    return FailWithText(error, kCannotWrite);
  AtomicFile file(RecFilePath(name).c_str());
  if (!file.File())
    return FailWithText(error, kCannotWrite);
  if (!file.Write(bytes, static_cast<size_t>(length)) || !file.Commit())
    return FailWithText(error, kWriteError);
  return true;
}

bool DeleteRecFile(const char *name, const char **error) {
  if (!UsableName(name) || std::remove(RecFilePath(name).c_str()) != 0)
    return FailWithText(error, kDeleteError);
  return true;
}

bool ReadControllerDefFile(std::unique_ptr<uint8_t[]> &bytes, int64_t &length, const char **error) {
  return ReadWhole("ControllerDef", bytes, length, error);
}

bool WriteControllerDefFile(const void *bytes, int64_t length, const char **error) {
  return WriteRecFile("ControllerDef", bytes, length, error);
}

bool ReadRecListFile(std::unique_ptr<uint8_t[]> &bytes, int64_t &length, const char **error) {
  return ReadWhole("RecList", bytes, length, error);
}

bool WriteRecListFile(const void *bytes, int64_t length, const char **error) {
  return WriteRecFile("RecList", bytes, length, error);
}
