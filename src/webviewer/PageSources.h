// The page templates: the SVG template of each item kind and the page-level
// templates "Page.html", "Page.css" and "vspage.js", read from the page
// templates folder's file set, which start-up installs once.
#pragma once

#include <string>

class FileSet;

/// Installs the page templates' file set (null removes it). The caller keeps
/// the set and removes it here before releasing it.
void SetPageSourcesFileSet(FileSet *set);
/// The installed set, or null.
FileSet *GetPageSourcesFileSet();
/// The template's text up to its first zero byte; empty when no set is
/// installed or it holds no file of that name.
std::string LoadPageSource(const char *name);
