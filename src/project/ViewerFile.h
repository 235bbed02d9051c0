// ViewerFile: the stand-alone viewer file (".prv"): a whole project behind a
// short header of the viewer's own, then a flag byte.
//
// The file is written to a temporary file in the same folder and renamed
// over the target, so a failed write leaves a previous file as it was.
// Every error output receives a constant text.
#pragma once

#include <cstdint>

class ProjectParent;
struct ProjectData;

/// The home page field of a viewer file.
inline constexpr int kViewerHomePageSize = 256;

inline constexpr const char kViewerFileDamaged[] = "The viewer file is damaged";

/// Writes the stand-alone viewer file: 256 bytes of home page (the text,
/// zero-padded), the 8 bytes of value, the project record of data, the flag
/// byte. False with "Can't open file" or "Can't write file"; a previous file
/// then stays as it was.
bool WriteViewerFile(const char *path, const char *homePage, uint64_t value, uint8_t flag, ProjectData &data,
                     const char **error);
/// Reads a viewer file: the home page (always terminated), the value, the
/// project record into data with project as the parent of what it reads,
/// then the flag. The result of the project reader, with its error text (a
/// file that ends inside the project record is damaged where it ends, as a
/// cut project file is); or false with "Can't open file", or "The viewer file
/// is damaged" when the file ends before the project record's header or the
/// flag byte.
bool ReadViewerFile(const char *path, char *homePage, uint64_t &value, uint8_t &flag, ProjectData &data,
                    ProjectParent *project, const char **error);
/// ReadViewerFile on a file's bytes.
bool ReadViewerFileBytes(const uint8_t *bytes, int64_t size, char *homePage, uint64_t &value, uint8_t &flag,
                         ProjectData &data, ProjectParent *project, const char **error);
