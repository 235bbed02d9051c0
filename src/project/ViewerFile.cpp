// ViewerFile: the stand-alone viewer file.
#include "project/ViewerFile.h"

#include "base/ErrorHandler.h"
#include "base/TextHelpers.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "pages/PageFile.h"
#include "project/ProjectData.h"
#include "project/ProjectFile.h"

#include <cstring>
#include <memory>

namespace {

constexpr int32_t kViewerValueSize = 8;
// The file starts with the home page field and the 8-byte value; the project record follows, and
// one flag byte comes after it.
constexpr int32_t kViewerHeaderSize = kViewerHomePageSize + kViewerValueSize;

} // namespace

bool WriteViewerFile(const char *path, const char *homePage, uint64_t value, uint8_t flag, ProjectData &data,
                     const char **error) {
  if (IsBlankText(path))
    return FailWithText(error, kPageFileCantOpen);
  // The whole content is built in memory first, so a failed write to the stream returns before the
  // file at path is touched.
  RefHolder<bStreamPlus> stream(CreatebStreamPlus(4096));
  char home[kViewerHomePageSize] = {};
  SafeStrCopy(home, homePage, kViewerHomePageSize);
  // Stored low byte first by shifting, so the layout does not depend on the machine: 0x0102
  // becomes 02 01 and six zero bytes.
  uint8_t stored[kViewerValueSize];
  for (int i = 0; i < kViewerValueSize; ++i)
    stored[i] = static_cast<uint8_t>(value >> (8 * i));
  bool written = stream->Write(home, kViewerHomePageSize) == kViewerHomePageSize &&
                 stream->Write(stored, kViewerValueSize) == kViewerValueSize;
  WriteProject(stream.get(), data);
  // Moves to the end, so the flag lands behind the project record wherever WriteProject left the
  // position.
  stream->Seek(stream->StreamSize());
  written = written && stream->Write(&flag, 1) == 1;
  if (!written)
    return FailWithText(error, kPageFileCantWrite);
  return ReplacePageFileBytes(path, stream->Data(), static_cast<size_t>(stream->StreamSize()), error);
}

bool ReadViewerFileBytes(const uint8_t *bytes, int64_t size, char *homePage, uint64_t &value, uint8_t &flag,
                         ProjectData &data, ProjectParent *project, const char **error) {
  // Demands both headers in full, which keeps the fixed-offset reads and the decoding of the
  // record header below within bytes.
  if (!bytes || size < kViewerHeaderSize + kRecordHeaderSize)
    return FailWithText(error, kViewerFileDamaged);
  if (homePage) {
    std::memcpy(homePage, bytes, kViewerHomePageSize);
    homePage[kViewerHomePageSize - 1] = 0;
  }
  // homePage and value are filled before the project is read, so they may have changed even when
  // the result is false; flag is set only on success.
  value = 0;
  for (int i = 0; i < kViewerValueSize; ++i)
    value |= static_cast<uint64_t>(bytes[kViewerHomePageSize + i]) << (8 * i);
  const uint8_t *record = bytes + kViewerHeaderSize;
  const int64_t left = size - kViewerHeaderSize;
  if (!ReadProjectAt(record, left, kViewerHeaderSize, data, project, error))
    return false;
  // The flag has no fixed place: it follows the record header and as many bytes as that header's
  // length gives. With a length of 100 it sits 100 bytes behind the two headers, and a file ending
  // there or earlier counts as damaged.
  const int64_t flagAt = int64_t{kViewerHeaderSize} + kRecordHeaderSize + pStreamHeader::Decode(record).length;
  if (flagAt >= size)
    return FailWithText(error, kViewerFileDamaged);
  flag = bytes[flagAt];
  return true;
}

bool ReadViewerFile(const char *path, char *homePage, uint64_t &value, uint8_t &flag, ProjectData &data,
                    ProjectParent *project, const char **error) {
  int64_t size = 0;
  std::unique_ptr<uint8_t[]> bytes = LoadPageFileBytes(path, size);
  if (!bytes)
    return FailWithText(error, kPageFileCantOpen);
  return ReadViewerFileBytes(bytes.get(), size, homePage, value, flag, data, project, error);
}
