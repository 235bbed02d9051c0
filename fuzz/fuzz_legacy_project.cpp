// Reads arbitrary bytes as an old project record (version 706 or lower)
// through the legacy readers: the input is a record whose header is made to
// fit (its type becomes 0 or the project type, its version is taken modulo
// 707, its length the bytes that follow). Whatever was read must save, load
// again and save to the same bytes.
#include "base/pStreamRecord.h"
#include "project/LegacyProject.h"
#include "project/ProjectData.h"
#include "project/ProjectFile.h"
#include "project/ProjectMemory_test.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < kRecordHeaderSize || size > (1u << 20))
    return 0;
  std::vector<uint8_t> record(data, data + size);
  pStreamHeader header = pStreamHeader::Decode(record.data());
  header.type = (header.type & 1) ? kProjectRecordType : 0;
  header.version %= kLastLegacyProjectVersion + 1;
  header.length = static_cast<int32_t>(size - kRecordHeaderSize);
  header.Encode(record.data());

  static NullProjectParent parent;
  ProjectData project;
  pStreamReader top(record.data(), static_cast<int32_t>(record.size()));
  ReadLegacyProject(top, project, &parent);

  const std::vector<uint8_t> once = SavedProjectBytes(project);
  ProjectData again;
  const char *error = nullptr;
  if (!LoadProjectFromMemory(once.data(), static_cast<int32_t>(once.size()), again, &parent, &error))
    std::abort(); // what the legacy readers made must load
  if (SavedProjectBytes(again) != once)
    std::abort();
  return 0;
}
