// Record files: whole-file byte blobs stored as "<data folder><name>.bin",
// the content exactly the caller's bytes. Writes go through a temporary file
// in the same folder and a rename, so a file is always either the old or the
// new content.
//
// Errors come back as false or -1 with a constant text in *error (error may
// be null). A name holding a path separator is refused.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

/// "<data folder><name>.bin".
std::string RecFilePath(const char *name);

/// The file exists and holds at least one byte.
bool RecFileExists(const char *name);
/// The file's size, -1 when it cannot be opened.
int64_t RecFileSize(const char *name);
/// Reads min(file size, maximum) bytes into buffer and returns that count;
/// -1 with "Cannot open file for reading" when it cannot be opened, and -1
/// with "Error reading file" when fewer bytes arrived.
int64_t ReadRecFile(const char *name, void *buffer, int64_t maximum, const char **error);
/// Creates or replaces the file with exactly these bytes; false with
/// "Cannot open file for writing" or "Error writing file".
bool WriteRecFile(const char *name, const void *bytes, int64_t length, const char **error);
/// False with "Error deleting file" (also when there is no such file).
bool DeleteRecFile(const char *name, const char **error);

/// The whole file "ControllerDef" into a new block of its size.
bool ReadControllerDefFile(std::unique_ptr<uint8_t[]> &bytes, int64_t &length, const char **error);
bool WriteControllerDefFile(const void *bytes, int64_t length, const char **error);
/// The whole file "RecList" into a new block of its size.
bool ReadRecListFile(std::unique_ptr<uint8_t[]> &bytes, int64_t &length, const char **error);
bool WriteRecListFile(const void *bytes, int64_t length, const char **error);
