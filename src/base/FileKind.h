// The file kinds of the web servers, found from a file name's extension.
#pragma once

enum : int {
  kFileKindText = 0,
  kFileKindHtml = 1,
  kFileKindScript = 2,
  kFileKindSvg = 3,
  kFileKindStyle = 4,
  kFileKindJpeg = 100,
  kFileKindPng = 101,
};

/// The kind of the first extension, in table order (".txt", ".text",
/// ".TXT", ".TEXT", ".htm", ".HTM", ".js", ".JS", ".svg", ".SVG", ".css",
/// ".CSS", ".jpg", ".JPG", ".png", ".PNG"), that occurs anywhere in the name;
/// text when none does.
int FileKindFromName(const char *name);
/// The first extension of the kind; ".txt" for a kind not in the table.
const char *ExtensionFromFileKind(int kind);
/// True for the text kinds (below 100).
inline bool IsTextFileKind(int kind) { return kind < 100; }
