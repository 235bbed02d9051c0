// ProjectFile: the project record (type 1123456789) that holds a whole
// project, its reader and writer, and the entry points through which the
// project manager loads and saves a project in memory or in a file.
#pragma once

#include "project/ProjectData.h"

#include <cstdint>

class bStream;
class pStreamReader;

inline constexpr uint32_t kProjectRecordType = 1123456789;
inline constexpr uint32_t kProjectRecordVersion = 5607;
inline constexpr const char kProjectSavedBy[] = "V636";

/// Reads a project record into data; every controller and page read gets
/// parent. False with a constant text in error when the record is no
/// project, is too new, or holds counts its bytes cannot carry; data is then
/// partly filled and the caller restores what it had.
bool ReadProject(pStreamReader &top, ProjectData &data, ProjectParent *parent, const char **error);
/// Writes the project record at the stream's position; false when the
/// stream did not take every byte.
bool WriteProject(bStream *stream, ProjectData &data);

bool LoadProjectFromMemory(const uint8_t *bytes, int32_t length, ProjectData &data, ProjectParent *parent,
                           const char **error);
/// The project image in a new array of exactly its length (delete[]); null
/// and 0 when the image could not be made whole (memory exhausted).
void SaveProjectToMemory(uint8_t **bytes, int32_t *length, ProjectData &data);

/// Loading and saving project files.
bool LoadProjectFromFile(const char *path, ProjectData &data, ProjectParent *parent, const char **error);
bool SaveProjectToFile(const char *path, ProjectData &data, const char **error);
