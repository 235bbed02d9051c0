// FileSet: the files of one folder held in memory for the web server, each
// with its content kind; a file changed on disk is read again when asked for.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class MutableNameList;

/// The answer of FileSet::GetFile. It keeps the content alive while it is
/// held, even when the file is read again meanwhile.
struct FileLookup {
  int32_t status = 1; ///< 0 found, 1 not found
  std::string message = "File Not Found";
  const char *data = "";
  int32_t size = 0; ///< file size + 1 (the text kinds end with a zero byte)
  int32_t kind = 0;
  std::shared_ptr<const void> keep;
};

class FileSet {
public:
  static constexpr int32_t kFileSetId = 101;

  virtual ~FileSet() = default;
  /// Every file name, ordered by bytes. The caller deletes the list.
  virtual MutableNameList *GetNames() = 0;
  /// The file of that name in the set (never a path of its own), read again
  /// first when its last-write time changed. Safe from several threads.
  virtual FileLookup GetFile(const char *name) = 0;
  virtual int32_t GetId() = 0;
};

/// Loads every readable file of the folder (given with its trailing '/');
/// files added to the folder later are never picked up.
FileSet *CreateFileSet(const char *folder);
