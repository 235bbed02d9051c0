// FilePath: a path split into drive (or network server and share), folder,
// name and extension, and joined again from any selection of those parts;
// and the path functions built on it.
//
// Parsing accepts '/' and '\' alike, so paths stored on Windows still split;
// every path this code builds uses '/'. A path that begins with two
// separators is a network path: "//server[:port]/share/rest".
#pragma once

#include <cstdint>
#include <string>

/// Part flags of FilePath::Part.
enum : int {
  kPathDrive = 1,      ///< the drive ("C:"), or the network root "//server/share"
  kPathFolder = 2,     ///< the folder with its leading and trailing separator
  kPathName = 4,       ///< the file name without extension
  kPathExtension = 8,  ///< the extension with its dot
  kPathLastFolder = 16 ///< instead of the above: the name of the last folder
};

/// Room for a path text; longer paths are cut when copied into such a buffer.
inline constexpr int kMaxPathText = 4096;

class FilePath {
public:
  /// Splits path (null counts as ""). With makeFull a path that is not a
  /// network path is first made absolute against the current folder, with
  /// "." and ".." resolved.
  explicit FilePath(const char *path, bool makeFull = false);

  /// Joins the selected parts, in the order drive, folder, name, extension.
  /// kPathLastFolder gives the folder text between its last two separators
  /// instead (the whole folder text when it holds no separator). The text is
  /// valid until the next call on this object.
  const char *Part(int flags) const;
  /// The same into out (outSize bytes, cut and always terminated); returns out.
  char *Part(int flags, char *out, int outSize) const;
  /// The same as a string of its own (safe to combine with other calls).
  std::string Text(int flags) const { return Join(flags); }

  bool IsNetwork() const { return network_; }
  const char *Server() const { return server_.c_str(); }
  const char *Share() const { return share_.c_str(); }
  /// The number after a colon behind the server name, else 0.
  int32_t Port() const { return port_; }

  const std::string &Drive() const { return drive_; }
  const std::string &Folder() const { return folder_; }
  const std::string &Name() const { return name_; }
  const std::string &Extension() const { return extension_; }

private:
  void Split(const std::string &path);
  std::string Join(int flags) const;

  bool network_ = false;
  std::string drive_;
  std::string folder_;
  std::string name_;
  std::string extension_;
  std::string server_;
  std::string share_;
  std::string root_;
  int32_t port_ = 0;
  mutable std::string result_;
};

/// True for '/' and '\'.
inline bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }

/// The program's own path (the running executable; "." when it cannot be
/// had) split with FilePath and joined with the flags: ModulePath(3) is the
/// program's folder with a trailing '/'. The text lives in a per-thread
/// buffer that the next call overwrites.
const char *ModulePath(int flags);

/// Creates every missing folder of the path's folder part, outermost first;
/// false at the first one that neither exists nor can be created. The name
/// part is not created: give a folder with its trailing separator.
bool MakeFolders(const char *path);

/// The to path relative to the from path's folder: the leading folders both
/// share are dropped, "../" is written once for each further folder of the
/// from path, then the rest of the to path. Written into out (outSize bytes,
/// cut and terminated); returns out.
char *RelativePath(const char *from, const char *to, char *out, int outSize);

/// out (256 bytes) = prefix (nothing of it when it is longer than 251
/// characters, else at most 250 of it), then as much of text as keeps the
/// whole shorter than 255 less the prefix's length. Returns out.
char *ConcatBounded(char *out, const char *text, const char *prefix);

/// The path shortened for display: when its folder, name and extension are
/// longer than maxLength - 3, the drive, "/..." and the tail of that text
/// from its first separator within the last maxLength - 2 characters; else
/// the path's drive, folder, name and extension. Returns out.
char *ShortPathText(char *out, int outSize, const char *path, int maxLength);

/// The drive (or network root) parts of both paths are equal ignoring case.
bool SameRoot(const char *a, const char *b);
