/*
 * Splits a path into its parts once, in the constructor, and joins selections of them on demand. A
 * network path has its server, port and share taken off first, and any other path may first be
 * made absolute; what remains goes through Split. Join builds every selection, and both forms of
 * Part hand out its result. The free functions below work on these parts and so see '/' as the
 * separator in folders, whichever one the caller wrote.
 */
#include "base/FilePath.h"

#include "base/TextUtils.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string WithoutSpaces(const std::string &text) {
  std::string out;
  for (char c : text)
    if (c != ' ')
      out += c;
  return out;
}

// The port after the server's colon: decimal digits only, at most 65535;
// any other text gives 0, as no port does.
int32_t PortNumber(std::string_view text) {
  uint16_t port = 0;
  const char *end = text.data() + text.size();
  // An unsigned target takes no minus sign and reports overflow, so "-80" and "65536" fail here;
  // "80x" parses but stops before the end.
  auto [stop, error] = std::from_chars(text.data(), end, port);
  return error == std::errc() && stop == end ? port : 0;
}

std::string Slashes(std::string text) {
  for (char &c : text)
    if (c == '\\')
      c = '/';
  return text;
}

bool HasDrive(const std::string &path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// The buffer doubles while the folder's name does not fit; any other failure, such as a deleted
// current folder, gives "/".
std::string CurrentFolder() {
  std::vector<char> buffer(kMaxPathText);
  while (!getcwd(buffer.data(), buffer.size())) {
    if (errno != ERANGE)
      return "/";
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

// The path made absolute (drive paths count as absolute) with "." and ".."
// resolved; a trailing separator stays.
std::string FullPath(const std::string &path) {
  std::string drive;
  std::string rest = Slashes(path);
  if (HasDrive(rest)) {
    drive = rest.substr(0, 2);
    rest = rest.substr(2);
  } else if (rest.empty() || rest[0] != '/') {
    rest = CurrentFolder() + "/" + rest;
  }
  // Remembered now, because the loop below drops empty parts and with them the final separator.
  const bool trailing = !rest.empty() && rest.back() == '/';
  std::vector<std::string> parts;
  size_t at = 0;
  while (at <= rest.size()) {
    size_t end = rest.find('/', at);
    if (end == std::string::npos)
      end = rest.size();
    std::string part = rest.substr(at, end - at);
    if (part == "..") {
      // At the root there is nothing left to remove, so "/x/y/../../../z" becomes "/z".
      if (!parts.empty())
        parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = end + 1;
  }
  std::string out = drive;
  for (const std::string &part : parts)
    out += "/" + part;
  if (parts.empty() || trailing)
    out += "/";
  return out;
}

} // namespace

FilePath::FilePath(const char *path, bool makeFull) {
  std::string text = path ? path : "";
  if (text.size() >= 2 && IsPathSeparator(text[0]) && IsPathSeparator(text[1])) {
    // Must be set before Split runs, which otherwise would look for a drive letter in the rest.
    network_ = true;
    size_t at = 2;
    size_t end = at;
    while (end < text.size() && !IsPathSeparator(text[end]))
      ++end;
    std::string server = WithoutSpaces(text.substr(at, end - at));
    size_t colon = server.find(':');
    if (colon != std::string::npos) {
      // The port is read before the server name is cut at the colon; root_ is built from the cut
      // name and so never contains the port.
      port_ = PortNumber(std::string_view(server).substr(colon + 1));
      server.resize(colon);
    }
    server_ = server;
    if (end < text.size()) {
      at = end + 1;
      end = at;
      while (end < text.size() && !IsPathSeparator(text[end]))
        ++end;
      share_ = WithoutSpaces(text.substr(at, end - at));
    }
    root_ = "//" + server_ + "/" + share_;
    // The rest still begins with its separator, so the folder part keeps a leading '/'. With
    // nothing after the share, folder, name and extension stay empty.
    if (end < text.size())
      Split(text.substr(end));
    return;
  }
  Split(makeFull ? FullPath(text) : text);
}

void FilePath::Split(const std::string &path) {
  std::string rest = path;
  if (!network_ && HasDrive(rest)) {
    drive_ = rest.substr(0, 2);
    rest = rest.substr(2);
  }
  size_t last = rest.find_last_of("/\\");
  std::string file = rest;
  if (last != std::string::npos) {
    folder_ = Slashes(rest.substr(0, last + 1));
    file = rest.substr(last + 1);
  }
  // The dot is sought in the file name alone, so dots in folders do not count. "file.tar.gz" gives
  // "file.tar" and ".gz"; ".bashrc" gives an empty name and the extension ".bashrc".
  size_t dot = file.rfind('.');
  if (dot != std::string::npos) {
    name_ = file.substr(0, dot);
    extension_ = file.substr(dot);
  } else {
    name_ = file;
  }
}

std::string FilePath::Join(int flags) const {
  // This flag overrides the others. For "/Data/Site/" last is 10 and before is 5, so the four
  // characters from position 6 are returned: "Site".
  if (flags & kPathLastFolder) {
    size_t last = folder_.rfind('/');
    if (last == std::string::npos)
      return folder_;
    // With last at 0, last - 1 would wrap around to npos and search the whole text again.
    size_t before = last == 0 ? std::string::npos : folder_.rfind('/', last - 1);
    if (before == std::string::npos)
      return folder_.substr(0, last);
    return folder_.substr(before + 1, last - before - 1);
  }
  std::string out;
  if (flags & kPathDrive)
    out += network_ ? root_ : drive_;
  if (flags & kPathFolder)
    out += folder_;
  if (flags & kPathName)
    out += name_;
  if (flags & kPathExtension)
    out += extension_;
  return out;
}

// Although const, this writes result_, so threads sharing one object must not call it at the same
// time.
const char *FilePath::Part(int flags) const {
  result_ = Join(flags);
  return result_.c_str();
}

char *FilePath::Part(int flags, char *out, int outSize) const {
  CopyText(out, Join(flags).c_str(), outSize);
  return out;
}

const char *ModulePath(int flags) {
  thread_local std::string buffer;
  std::vector<char> exe(kMaxPathText);
  ssize_t n = readlink("/proc/self/exe", exe.data(), exe.size() - 1);
  // readlink writes no terminator, so the length comes from n.
  std::string path = n > 0 ? std::string(exe.data(), static_cast<size_t>(n)) : std::string(".");
  // The temporary FilePath dies at the end of this statement, so its text is copied into buffer
  // first.
  buffer = FilePath(path.c_str()).Part(flags);
  return buffer.c_str();
}

bool MakeFolders(const char *path) {
  FilePath split(path);
  std::string walk = split.Part(kPathDrive);
  const std::string &folder = split.Folder();
  bool first = true;
  size_t at = 0;
  while (at < folder.size()) {
    size_t end = folder.find('/', at);
    if (end == std::string::npos)
      end = folder.size();
    if (end > at) {
      std::string part = folder.substr(at, end - at);
      // A relative path must not gain a leading '/': "rel/sub/" walks through "rel" and "rel/sub",
      // while "/x/y/" starts with "/x".
      if (!(first && walk.empty() && folder[0] != '/'))
        walk += '/';
      walk += part;
      first = false;
      struct stat info {};
      if (stat(walk.c_str(), &info) == 0) {
        if (!S_ISDIR(info.st_mode))
          return false;
      } else if (mkdir(walk.c_str(), 0777) != 0 && errno != EEXIST) {
        return false;
      }
    }
    at = end + 1;
  }
  return true;
}

char *RelativePath(const char *from, const char *to, char *out, int outSize) {
  const std::string base = FilePath(from).Part(kPathDrive | kPathFolder);
  const std::string target = Slashes(to ? to : "");
  // Leading folders both share, compared folder by folder.
  size_t b = 0, t = 0;
  // b and t stay just behind the last shared separator. From "/data/p/q/a" to "/data/x/y.png" both
  // stop at 6; "p/q/" is left of the base, so the result is "../../x/y.png".
  while (true) {
    size_t bEnd = base.find('/', b);
    size_t tEnd = target.find('/', t);
    if (bEnd == std::string::npos || tEnd == std::string::npos)
      break;
    if (base.compare(b, bEnd - b, target, t, tEnd - t) != 0)
      break;
    b = bEnd + 1;
    t = tEnd + 1;
  }
  std::string result;
  for (size_t at = b; at < base.size(); ++at)
    if (base[at] == '/')
      result += "../";
  result += target.substr(t);
  CopyText(out, result.c_str(), outSize);
  return out;
}

char *ConcatBounded(char *out, const char *text, const char *prefix) {
  const size_t prefixLength = prefix ? std::strlen(prefix) : 0;
  out[0] = 0;
  if (prefix && prefixLength <= 251)
    CopyText(out, prefix, 251);
  // The test on the length also keeps the unsigned subtraction below from wrapping.
  if (prefixLength < 254 && text) {
    const size_t limit = 254 - prefixLength; // the whole stays below 255 - prefix length
    size_t used = std::strlen(out);
    for (const char *p = text; *p && used < limit; ++p)
      out[used++] = *p;
    out[used] = 0;
  }
  return out;
}

char *ShortPathText(char *out, int outSize, const char *path, int maxLength) {
  FilePath split(path);
  const std::string drive = split.Part(kPathDrive);
  const std::string rest = split.Part(kPathFolder | kPathName | kPathExtension);
  std::string result = drive + rest;
  // The drive is not counted. With maxLength 20, "/aaaa/bbbb/cccc/dddd/file.txt" has 29
  // characters, more than 17; its last 18 are "cccc/dddd/file.txt", and cutting to the first
  // separator gives "/.../dddd/file.txt". A maxLength below 3 leaves the path whole.
  if (maxLength >= 3 && rest.size() > static_cast<size_t>(maxLength - 3)) {
    const size_t keep = static_cast<size_t>(maxLength > 2 ? maxLength - 2 : 0);
    std::string tail = rest.substr(rest.size() > keep ? rest.size() - keep : 0);
    size_t slash = tail.find('/');
    if (slash != std::string::npos)
      tail = tail.substr(slash);
    result = drive + "/..." + tail;
  }
  CopyText(out, result.c_str(), outSize);
  return out;
}

bool SameRoot(const char *a, const char *b) {
  // Each temporary owns its text and lives until the comparison is done. Two paths without a drive
  // both give "" and count as the same root.
  return strcasecmp(FilePath(a).Part(kPathDrive), FilePath(b).Part(kPathDrive)) == 0;
}
