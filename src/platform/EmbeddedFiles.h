// EmbeddedFiles: the files a program carries inside itself (resource scripts
// and the images, texts and data they refer to), put there at build time by
// quillon_embed_files (cmake/EmbedFiles.cmake).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

/// One embedded file: its name relative to the folder it was embedded from
/// ("forms/test.rc"), its bytes and their count. The bytes are followed by a
/// 0 that the size does not count, so a text file can be read as a C string.
struct EmbeddedFile {
  const char *name;
  const uint8_t *data;
  size_t size;
};

/// Registers a table of embedded files for the life of the program; the
/// generated sources hold one static registrar each.
class EmbeddedFileRegistrar {
public:
  EmbeddedFileRegistrar(const EmbeddedFile *files, size_t count);
};

/// The embedded file of that exact name, or null.
const EmbeddedFile *FindEmbeddedFile(const char *name);
/// Every embedded file, in the order the tables were registered.
std::vector<const EmbeddedFile *> ListEmbeddedFiles();
