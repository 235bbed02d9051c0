// VSPageCollectorFileSet: the files of one generated viewer page, held in
// memory by name (byte order) with a file kind each, behind the web
// server's FileSet interface. A page build fills one; afterwards it is only
// read.
#pragma once

#include "base/Blob.h"
#include "base/RefHolder.h"
#include "net/FileSet.h"

#include <cstdint>
#include <string_view>

class VSPageCollectorFileSet : public FileSet {
public:
  /// The version given at creation (the page's revision when built).
  virtual int32_t GetVersion() = 0;
  /// Stores a copy of size bytes at data under name with the kind,
  /// replacing a file of that name. Null data or a size below 0 stores an
  /// empty file.
  virtual void AddFile(const char *name, int32_t kind, const void *data, int32_t size) = 0;
  /// Stores the text followed by a terminating zero, counted in the size,
  /// as every text file of a set is.
  virtual void AddText(const char *name, int32_t kind, std::string_view text) = 0;
  /// Stores the held blob itself (not a copy) under name; an empty holder
  /// stores nothing.
  virtual void AddBlob(const char *name, int32_t kind, const RefHolder<Blob> &blob) = 0;
  /// Adds a copy of every file of the other set, keeping each file's kind.
  virtual void Merge(FileSet &other) = 0;
  virtual const char *GetName() = 0;
};

/// A new empty page file set, owned by the caller.
VSPageCollectorFileSet *CreatePageFileSet(const char *name, int32_t version);
