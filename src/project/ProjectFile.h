// ProjectFile: the project record (type 1123456789) that holds a whole
// project, its reader and writer, and the entry points through which the
// project manager loads and saves a project in memory or in a file.
#pragma once

#include "project/ProjectData.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class bStream;
class bStreamPlus;
class pStreamReader;

inline constexpr uint32_t kProjectRecordType = 1123456789;
inline constexpr uint32_t kProjectRecordVersion = 5607;
inline constexpr const char kProjectSavedBy[] = "V636";

/// Reads a project record into data; every controller and page read gets
/// parent. False with a text in error when the record is no project, is too
/// new, or is damaged: any record in it that does not read whole and
/// consistent (a length, type, count or nesting that cannot hold, a field
/// past its record's end, bytes after the last field of a record of the
/// current version) refuses the whole file, and the text names the record
/// and the byte offset of the damage ("The project file is damaged: ...").
/// A damage text stays valid until the next damaged file is read on the same
/// thread. Records of unknown types are kept only from files of newer
/// versions, and old files (version 706 and below) load as far as they go.
/// On failure data is partly filled and the caller restores what it had.
bool ReadProject(pStreamReader &top, ProjectData &data, ProjectParent *parent, const char **error);
/// The same for a record read from the file existingFile (null or blank for
/// none): an existing file of an older version is first copied, as it
/// stands, to ProjectBackupPath.
bool ReadProject(pStreamReader &top, ProjectData &data, ProjectParent *parent, const char *existingFile,
                 const char **error);
/// Writes the project record at the stream's position; false when the
/// stream did not take every byte.
bool WriteProject(bStream *stream, ProjectData &data);

/// Reads the project record at the start of size bytes, which may go on
/// after it, found offset bytes into its file (a viewer file's). Bytes that
/// end inside the record are a cut file: the text says where in the file
/// they end and inside which record, as LoadProjectFromFile says it.
bool ReadProjectAt(const uint8_t *bytes, int64_t size, int64_t offset, ProjectData &data, ProjectParent *parent,
                   const char **error);

bool LoadProjectFromMemory(const uint8_t *bytes, int32_t length, ProjectData &data, ProjectParent *parent,
                           const char **error);
/// The project image in a new array of exactly its length (delete[]); null
/// and 0 when the image could not be made whole (memory exhausted).
void SaveProjectToMemory(uint8_t **bytes, int32_t *length, ProjectData &data);
/// The project image written into the stream from its start, replacing what
/// it held and keeping its block; false, and the stream empty, when the
/// image could not be made whole.
bool SaveProjectToStream(bStreamPlus *stream, ProjectData &data);

/// Reads the whole file and its project record; "Can't open file" for a
/// blank path or a file that cannot be read. The file must be the project
/// record and nothing more: one cut short or with bytes after the record is
/// damaged (as is such an image in LoadProjectFromMemory).
bool LoadProjectFromFile(const char *path, ProjectData &data, ProjectParent *parent, const char **error);
/// Writes the project file through a temporary file in the same folder that
/// is flushed and renamed over path: false with "Can't open file" when the
/// temporary file cannot be made, "Can't write file" when writing, flushing
/// or renaming failed; a previous file then stays as it was. reason, when
/// given, receives the system's text for the failure ("" when it has none).
/// beforeReplace, when given, is handed the bytes the file is to hold once
/// they are written and just before they replace the file; when it answers
/// false the file stays as it was and the save fails with "Can't write
/// file" and no reason.
bool SaveProjectToFile(const char *path, ProjectData &data, const char **error, std::string *reason = nullptr,
                       const std::function<bool(const uint8_t *bytes, size_t size)> &beforeReplace = {});

/// Where an old project file is copied before it is converted: the data
/// folder's PrjBck/<file name without folder and extension>_<saved-by>.prjbck.
/// The saved-by text comes from the file, so only letters, digits, '-' and
/// '_' of it are kept (others become '_'); it can never name another folder.
std::string ProjectBackupPath(const char *projectPath, const char *savedBy);

/// Old projects made a user "Admin" with an empty password, which any
/// visitor could log in with. Such a user now gets a password starting with
/// this marker followed by 32 random hexadecimal digits: no login can give
/// it, and the site's owner sets a real password in the users list.
inline constexpr const char kLockedPasswordMarker[] = "!locked!";
/// The password is a locked one (see kLockedPasswordMarker).
bool IsLockedPassword(const char *password);
