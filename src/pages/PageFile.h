// PageFile: the files that carry viewer pages outside the project file: the
// page-definition file (".vpg", one page) and the viewer page files a ".vpg"
// may also hold (a viewer page record with the project's named images). The
// stand-alone viewer file, a whole project, is the project's (ViewerFile).
//
// Every file is written to a temporary file in the same folder and renamed
// over the target, so a failed write leaves a previous file as it was.
// Every error output receives a constant text.
#pragma once

#include "base/Blob.h"
#include "base/RefHolder.h"
#include "pages/PageDef.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class vPageDef;
class vPageHeader;

/// The top-level record of a page-definition file: its body is one page
/// record 6500.
inline constexpr uint32_t kPageFileRecordType = 1123456791;
inline constexpr uint32_t kPageFileRecordVersion = 100;
/// The top-level record type of the viewer page files the main window
/// exports (body: record 8014 and, from version 101, the named images).
inline constexpr uint32_t kViewerPageFileRecordType = 0;
/// A page file of a later version than this carries named images after its page.
inline constexpr uint32_t kPageFileImagesAfter = 100;
/// The version the page export writes: the page and the named images.
inline constexpr uint32_t kViewerPageFileRecordVersion = 101;

inline constexpr const char kPageFileCantOpen[] = "Can't open file";
inline constexpr const char kPageFileCantWrite[] = "Can't write file";
inline constexpr const char kNotPageFile[] = "File is not a Viewer Page Definition file";
inline constexpr const char kPageFileDamaged[] = "The page file is damaged";

/// Writes the page-definition file: the record 1123456791 version 100
/// holding the page's record 6500, nothing before or after. False with
/// "Can't open file" when the file cannot be made, or "Can't write file"
/// when writing it fails; a previous file then stays as it was.
bool WritePageFile(const char *path, const PageDef &page, const char **error);
/// Reads a page-definition file into a new page for parent (may be null),
/// whatever its record version; reading does not notify. False with "Can't
/// open file", "File is not a Viewer Page Definition file" (another record
/// type, or no record at all) or "The page file is damaged" (a page-file
/// record cut short, or no page record inside); page is then left as it was.
bool ReadPageFile(const char *path, PageDefParent *parent, RefHolder<PageDef> &page, const char **error);
/// ReadPageFile on a file's bytes.
bool ReadPageFileBytes(const uint8_t *bytes, int64_t size, PageDefParent *parent, RefHolder<PageDef> &page,
                       const char **error);

/// What a page file holds, whichever body it carries.
struct PageFileContents {
  /// The page, still named as the file names it; the importer makes the
  /// name unique in its project.
  RefHolder<PageDef> Page;
  /// True when the body was a viewer page record 8014, false for record 6500.
  bool ViewerBody = false;
  uint32_t RootVersion = 0;
  /// The named images carried after the page (root versions from 101), by name.
  std::map<std::string, RefHolder<Blob>> Images;
};

/// Reads a page file with either body: a page record 6500 (what
/// WritePageFile writes) or a viewer page record 8014, which becomes a page
/// by PageDefFromViewerPage. From root version 101 an i32 count and that
/// many pairs of name (at most 255 characters) and blob follow the page.
/// The root record's type is not required, but its first nested record must
/// be one of the two. False, with contents left as they were, and "Can't
/// open file", "File is not a Viewer Page Definition file" or "The page file
/// is damaged" (a missing page record, an image count beyond the bytes
/// present or an image pair cut short: no image of such a file is taken).
bool ReadPageFileAnyBody(const char *path, PageDefParent *parent, PageFileContents &contents, const char **error);
/// ReadPageFileAnyBody on a file's bytes.
bool ReadPageFileAnyBodyBytes(const uint8_t *bytes, int64_t size, PageDefParent *parent, PageFileContents &contents,
                              const char **error);

/// A named image as the viewer page file carries it (the blob stays the
/// caller's; null writes an empty one).
using PageFileImage = std::pair<std::string, Blob *>;

/// Writes the viewer page file of the page export: the record 0 version 101
/// holding the page record 8014, then the i32 count of images and, for each
/// in order, its name as a string (i32 count with the terminating zero, then
/// the bytes) and its blob (i32 size, then the bytes); ReadPageFileAnyBody
/// reads it back. False with "Can't open file" or "Can't write file"; a
/// previous file then stays as it was.
bool WriteViewerPageFile(const char *path, const vPageDef &page, const std::vector<PageFileImage> &images,
                         const char **error);

/// Gives a viewer page that goes into a page file the view size of a page of
/// width x height: exactly those proportions, so that PageDefFromViewerPage
/// gets them back, and near the view size the header holds (the page's size
/// reduced by the greatest common divisor, times the whole number, at least
/// 1, that brings its shorter side nearest the shorter side the header holds,
/// or the shorter of width and height when the header holds no view size).
/// The view size a page holds is where the editor's canvas last drew it,
/// rounded to whole pixels, which is not the page's proportions. A width or
/// height that is not above 0 leaves the header as it is.
void FitViewSizeToPage(vPageHeader &header, int32_t width, int32_t height);

/// A new page for parent made from a viewer page: named (notifying) and
/// titled as the viewer page, its scale, background image (name, a copy of
/// the bytes, kind) and colour; its size keeps the proportions of the view
/// size, divided by their greatest common divisor (the default size when
/// either is not above 0); each item of a kind 1 to 22 becomes a page item
/// of its class (holding a copy of the viewer definition) appended with
/// InsertItem, the others are skipped.
RefHolder<PageDef> PageDefFromViewerPage(PageDefParent *parent, const vPageDef &viewer);

/// Writes bytes to path through a temporary file renamed over it. False with
/// "Can't open file" (a blank path, or no temporary file) or "Can't write
/// file"; a previous file then stays as it was.
bool ReplacePageFileBytes(const char *path, const uint8_t *bytes, size_t count, const char **error);
/// The whole file, or null when it cannot be opened or read.
std::unique_ptr<uint8_t[]> LoadPageFileBytes(const char *path, int64_t &size);
