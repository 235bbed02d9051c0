// The Intel-hex reader and its stream record.
#include "runtime/HexFileReader.h"

#include "base/pStreamRecord.h"
#include "base/TextUtils.h"
#include "runtime/ModbusPDU.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

constexpr int32_t kHighestImageAddress = HexFileReader::kImageSize - 1;

enum HexRecordType : uint8_t {
  kHexData = 0,
  kHexEndOfFile = 1,
  kHexExtendedSegment = 2,
  kHexStartSegment = 3,
  kHexExtendedLinear = 4,
  kHexStartLinear = 5,
};

void CopyHexText(char (&to)[HexFileReader::kTextSize], const char *from) {
  std::snprintf(to, sizeof to, "%s", from ? from : "");
}

class HexFileReaderImpl final : public HexFileReader {
public:
  HexFileReaderImpl() {
    std::memset(image_, 0xFF, sizeof image_);
    CopyHexText(error_, "Invalid Hex File");
  }

  bool IsValid(const char **error) const override {
    if (error)
      *error = error_;
    return valid_ != 0;
  }
  int32_t PageCount() const override { return std::max(1, (highest_ + kPageSize) / kPageSize); }
  const uint8_t *PageData(int32_t page) const override {
    if (page < 0 || page >= kImageSize / kPageSize)
      return nullptr;
    return image_ + int64_t{page} * kPageSize;
  }
  int32_t PageAddress(int32_t page) const override { return page * kPageSize; }
  int32_t PageSize(int32_t) const override { return kPageSize; }
  const char *FileName() const override { return fileName_; }
  bool HasData() const override { return lowest_ < kImageSize; }
  void Write(pStreamW &writer) const override;

  void ReadFile(const char *fileName);
  void ReadText(const char *text, size_t length, const char *name);
  void ReadRecord(pStreamReader &record);

private:
  /// One line without its line end; false (with the error set) when it is
  /// not a record.
  bool Line(const char *text, size_t length, int lineNumber);
  void CantRead(const char *reason) {
    FormatText(error_, sizeof error_, "Error(%s) opening %s", reason, fileName_);
  }
  bool Corrupt(int lineNumber) {
    std::snprintf(error_, sizeof error_, "Hex file is corrupt, can't interpret line %d", lineNumber);
    return false;
  }
  void Finish() {
    error_[0] = 0;
    valid_ = 1;
  }

  uint8_t image_[kImageSize];
  char fileName_[kTextSize] = {};
  uint8_t valid_ = 0;
  /// The base of the data records: the last type-04 value times 65536 or
  /// type-02 value times 16.
  int64_t baseAddress_ = 0;
  bool segmentBase_ = false;
  int32_t highest_ = 0;
  int32_t lowest_ = kImageSize;
  char error_[kTextSize] = {};
};

bool HexFileReaderImpl::Line(const char *text, size_t length, int lineNumber) {
  // The file was read in text mode: a CR before the LF is part of the line end.
  if (length > 0 && text[length - 1] == '\r')
    --length;
  constexpr size_t kLongestRecord = 255 + 5; // 255 data bytes
  bool ok = length > 10 && text[0] == ':';
  const size_t count = ok ? (length - 1) / 2 : 0; // an odd last character is ignored
  ok = ok && count <= kLongestRecord;
  const uint8_t *bytes = nullptr;
  ModbusPDU decoded;
  if (ok) {
    // Digits of either case; any other character counts as 0 (a NUL too,
    // which must not end the digits early).
    std::string digits(text + 1, 2 * count);
    std::replace(digits.begin(), digits.end(), '\0', '0');
    decoded.FromHex(digits.c_str());
    bytes = decoded.Data();
    uint32_t sum = 0;
    for (size_t i = 0; i < count; ++i)
      sum += bytes[i];
    // A type-02 or type-04 record carries the two bytes of its base.
    const bool base = bytes[3] == kHexExtendedSegment || bytes[3] == kHexExtendedLinear;
    ok = count == size_t{bytes[0]} + 5 && bytes[3] <= kHexStartLinear && (sum & 0xFF) == 0 && (!base || bytes[0] >= 2);
  }
  if (!ok)
    return Corrupt(lineNumber);
  const int32_t byteCount = bytes[0];
  const uint8_t *data = bytes + 4;
  if (bytes[3] == kHexExtendedLinear || bytes[3] == kHexExtendedSegment) {
    segmentBase_ = bytes[3] == kHexExtendedSegment;
    baseAddress_ = (int64_t{data[0]} * 256 + data[1]) * (segmentBase_ ? 16 : 65536);
  } else if (bytes[3] == kHexData && byteCount > 0) {
    const int64_t address = baseAddress_ + (bytes[1] << 8 | bytes[2]);
    // Data beyond the image, reached through either kind of base, means the
    // image does not fit: a cut image must never reach a device.
    if (address + byteCount - 1 > kHighestImageAddress)
      return Corrupt(lineNumber);
    const auto at = static_cast<int32_t>(address);
    lowest_ = std::min(lowest_, at);
    highest_ = std::max(highest_, at + byteCount - 1);
    std::memcpy(image_ + at, data, static_cast<size_t>(byteCount));
  }
  // End of file and start addresses are passed over.
  return true;
}

void HexFileReaderImpl::ReadText(const char *text, size_t length, const char *name) {
  CopyHexText(fileName_, name);
  int lineNumber = 0;
  size_t at = 0;
  while (at < length) {
    const char *end = static_cast<const char *>(std::memchr(text + at, '\n', length - at));
    const size_t lineEnd = end ? static_cast<size_t>(end - text) : length;
    if (!Line(text + at, lineEnd - at, ++lineNumber))
      return;
    at = lineEnd + 1;
  }
  Finish();
}

void HexFileReaderImpl::ReadFile(const char *fileName) {
  CopyHexText(fileName_, fileName);
  if (!fileName || !fileName[strspn(fileName, " \t")]) {
    CopyHexText(error_, "Hex filename is blank, please enter a valid hex file");
    return;
  }
  // Not blocking: a fifo without a writer must not hold the caller.
  const int fd = open(fileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    std::snprintf(error_, sizeof error_, "File(%s) doesn't exists", fileName);
    return;
  }
  // Only a regular file holds an image: a folder or a device would read as
  // an empty, valid one.
  struct stat status {};
  const bool stated = fstat(fd, &status) == 0;
  if (!stated || !S_ISREG(status.st_mode)) {
    const char *reason = "Not a regular file";
    if (!stated || S_ISDIR(status.st_mode))
      reason = std::strerror(stated ? EISDIR : errno);
    close(fd);
    return CantRead(reason);
  }
  std::FILE *file = fdopen(fd, "rb");
  if (!file) {
    const int failure = errno;
    close(fd);
    return CantRead(std::strerror(failure));
  }
  char *line = nullptr;
  size_t capacity = 0;
  int lineNumber = 0;
  bool ok = true;
  for (ssize_t n; ok && (n = getline(&line, &capacity, file)) > 0;) {
    size_t length = static_cast<size_t>(n);
    if (line[length - 1] == '\n')
      --length;
    ok = Line(line, length, ++lineNumber);
  }
  // A read that fails part way must not pass for the end of the file.
  if (ok && std::ferror(file)) {
    CantRead(std::strerror(errno != 0 ? errno : EIO));
    ok = false;
  }
  std::free(line);
  std::fclose(file);
  if (ok)
    Finish();
}

void HexFileReaderImpl::Write(pStreamW &writer) const {
  writer.SetTypeVersion(kRecordType, kRecordVersion);
  writer.Write(image_, kImageSize);
  writer.Write(fileName_, kTextSize);
  writer.PutByte(valid_);
  writer.PutInt32(highest_);
  writer.PutInt32(lowest_);
  writer.Write(error_, kTextSize);
}

void HexFileReaderImpl::ReadRecord(pStreamReader &record) {
  CopyHexText(error_, "Hex file record is corrupt");
  if (!record.Check(kRecordType, kRecordVersion) || record.Remaining() < kRecordBodySize)
    return;
  // Read into a scratch copy first: a record that fails leaves a blank image.
  std::vector<uint8_t> image(kImageSize);
  char name[kTextSize];
  char error[kTextSize];
  uint8_t valid = 0;
  int32_t highest = 0;
  int32_t lowest = 0;
  if (record.Read(image.data(), kImageSize) != kImageSize || record.Read(name, kTextSize) != kTextSize ||
      !record.GetByte(&valid) || !record.GetInt32(&highest) || !record.GetInt32(&lowest) ||
      record.Read(error, kTextSize) != kTextSize)
    return;
  if (highest < 0 || highest > kHighestImageAddress || lowest < 0 || lowest > kImageSize)
    return;
  name[kTextSize - 1] = 0;
  error[kTextSize - 1] = 0;
  // The texts are taken whole, bytes after their end included, so that the
  // record written again is the same record.
  std::memcpy(image_, image.data(), kImageSize);
  std::memcpy(fileName_, name, kTextSize);
  valid_ = valid;
  highest_ = highest;
  lowest_ = lowest;
  std::memcpy(error_, error, kTextSize);
}

} // namespace

HexFileReader *CreateHexFileReader(const char *fileName) {
  auto *reader = new HexFileReaderImpl;
  reader->ReadFile(fileName);
  return reader;
}

HexFileReader *CreateHexFileReaderFromText(const char *text, size_t length, const char *name) {
  auto *reader = new HexFileReaderImpl;
  reader->ReadText(text ? text : "", text ? length : 0, name);
  return reader;
}

HexFileReader *CreateHexFileReaderFromStream(pStreamReader &record) {
  auto *reader = new HexFileReaderImpl;
  reader->ReadRecord(record);
  return reader;
}
