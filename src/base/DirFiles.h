// Folder listings as name lists: the files or the sub-folders of a folder,
// optionally matching a pattern.
//
// The given text is a folder with its trailing separator ("/data/pages/"),
// or a pattern whose name part holds '*' and '?' wildcards
// ("/data/pages/*.htm", matched without regard to letter case; "*.*" matches
// every name). Without a trailing separator the last name is itself the
// pattern, so "/data/pages" lists only the entry named "pages" of "/data/".
// Hidden entries (names beginning with a dot) are left out, and so is every
// name containing the excluded text when one is given. Names are sorted
// (without regard to case, then byte by byte) so listings are the same on
// every file system.
#pragma once

#include "base/NameList.h"

/// The regular files (symbolic links followed). Name(i) is FilePath::Part of
/// the given text with partFlags less the name and extension flags, then
/// entry i: partFlags 3 give full paths, 0 bare names.
NameList *CreateDirFiles(const char *folderOrPattern, int partFlags, const char *excluded = nullptr);
/// The same for the sub-folders.
NameList *CreateDirFolders(const char *folderOrPattern, int partFlags, const char *excluded = nullptr);
