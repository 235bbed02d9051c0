/*
 * Runs the file, folder and warning dialogs and translates between Qt's strings and the
 * '\0'-separated lists its callers use. PickFile turns the filter list into Qt name filters
 * through ParseFileFilter and NameFilters, runs the dialog and writes the choice back into path;
 * SplitFileSelection takes a multiple choice apart again. The dialogs run through
 * theOpenDialogList, whose hook also decides their look. When a chooser is cancelled, path keeps
 * its old value.
 */
#include "forms/FilePicker.h"

#include "forms/FrmItemType.h"
#include "forms/OpenDialogList.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QRegularExpression>

#include <cstring>

namespace {

QString Text(const char *text) { return FromText(text ? text : ""); }

/// Qt's own chooser while tests answer the dialogs; the desktop's otherwise.
void ChooseLook(QFileDialog &dialog) {
  if (theOpenDialogList.dialoghook())
    dialog.setOption(QFileDialog::DontUseNativeDialog);
}

bool HasWildcard(const QString &name) { return name.contains('*') || name.contains('?'); }

/// Patterns match names whatever their case, as the program's users expect:
/// "*.VPD" is "*.[vV][pP][dD]". A [set] is left as it is.
QString CaseFree(const QString &pattern) {
  QString out;
  bool inSet = false;
  for (QChar c : pattern) {
    if (c == '[')
      inSet = true;
    else if (c == ']')
      inSet = false;
    // Letters without two cases, digits and signs pass through unchanged, since a set of two equal
    // characters would add nothing. The brackets of a set are not letters, so they are copied as
    // they stand.
    if (!inSet && c.isLetter() && c.toLower() != c.toUpper())
      out += QString('[') + c.toLower() + c.toUpper() + ']';
    else
      out += c;
  }
  return out;
}

/// The patterns in brackets in a description: "Pictures (*.png;*.gif)".
QStringList PatternsOf(const QString &description) {
  QStringList out;
  static const QRegularExpression kGroup("\\(([^()]*)\\)");
  static const QRegularExpression kSeparators("[; ,]+");
  // Words in brackets with neither a wildcard nor a dot are dropped, so "Drawings (old)" yields no
  // pattern.
  for (auto it = kGroup.globalMatch(description); it.hasNext();)
    for (const QString &p : it.next().captured(1).split(kSeparators, Qt::SkipEmptyParts))
      if (HasWildcard(p) || p.contains('.'))
        out << p;
  return out;
}

/// Where the chooser starts: the folder of the initial name, else folder,
/// else the working folder.
QString StartFolder(const QString &initial, const QString &folder) {
  const QString part = QFileInfo(initial).path();
  // The test for '/' is needed because path() gives "." for a bare name, which would hide the
  // folder. With folder "/data", "a.txt" starts in "/data" and "sub/a.txt" in "/data/sub".
  if (!initial.contains('/') || part.isEmpty())
    return folder.isEmpty() ? QDir::currentPath() : folder;
  if (QDir::isAbsolutePath(part) || folder.isEmpty())
    return part;
  return folder + '/' + part;
}

} // namespace

// Reads pairs of description and patterns, each ended by '\0', with one more '\0' closing the
// list. "Images\0*.png;*.gif\0\0" gives one filter with two patterns. The closing '\0' must be
// there, as the loop has no other way to find the end.
std::vector<FileFilter> ParseFileFilter(const char *filter) {
  std::vector<FileFilter> out;
  if (!filter)
    return out;
  const char *at = filter;
  while (*at) {
    FileFilter f;
    f.description = FromText(at);
    at += std::strlen(at) + 1;
    for (const QString &p : FromText(at).split(';', Qt::SkipEmptyParts))
      if (!p.trimmed().isEmpty())
        f.patterns << p.trimmed();
    // An empty pattern string is taken as the end of the list, so a last description may stand
    // alone. Stepping over that '\0' would read past the list.
    const bool ended = *at == '\0';
    if (!ended)
      at += std::strlen(at) + 1;
    if (f.patterns.isEmpty())
      f.patterns = PatternsOf(f.description);
    if (f.patterns.isEmpty())
      f.patterns << "*";
    out.push_back(f);
    if (ended)
      break;
  }
  return out;
}

QStringList NameFilters(const std::vector<FileFilter> &filters) {
  QStringList out;
  for (const FileFilter &f : filters) {
    QStringList patterns;
    for (const QString &p : f.patterns)
      patterns << CaseFree(p);
    out << f.description + " (" + patterns.join(' ') + ")";
  }
  return out;
}

// Undoes the packing done by PickFile: "/a\0b\0c\0\0" becomes "/a/b" and "/a/c". A single entry is
// already a whole path and comes back unchanged; an empty selection gives an empty list.
std::vector<std::string> SplitFileSelection(const std::string &selection) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (at < selection.size()) {
    size_t end = selection.find('\0', at);
    if (end == std::string::npos)
      end = selection.size();
    if (end == at)
      break; // the empty name that ends the list
    parts.push_back(selection.substr(at, end - at));
    at = end + 1;
  }
  if (parts.size() <= 1)
    return parts;
  std::vector<std::string> paths;
  std::string folder = parts[0];
  if (folder.empty() || folder.back() != '/')
    folder += '/';
  for (size_t i = 1; i < parts.size(); ++i)
    paths.push_back(folder + parts[i]);
  return paths;
}

bool PickFile(QWidget *owner, FilePickKind kind, std::string &path, const char *filter, const char *folder,
              const char *defaultExt) {
  // c_str() stops at the first '\0', so a path still holding an earlier multiple selection
  // contributes just its folder.
  QString initial = FromText(path.c_str());
  initial.replace('\\', '/');
  QFileDialog dialog(owner);
  // Qt wants the native dialog option settled before other properties are changed.
  ChooseLook(dialog);
  const bool save = kind == FilePickKind::kSave;
  dialog.setWindowTitle(save ? "Save As" : "Open");
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save                                  ? QFileDialog::AnyFile
                     : kind == FilePickKind::kOpenMultiple ? QFileDialog::ExistingFiles
                                                           : QFileDialog::ExistingFile);
  // The program asks itself before it writes over a file.
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  QString ext = Text(defaultExt);
  while (ext.startsWith('.'))
    ext.remove(0, 1);
  if (save && !ext.isEmpty())
    dialog.setDefaultSuffix(ext);

  // An initial name that is a folder is where the chooser starts.
  const QString start = Text(folder);
  // filePath() joins a relative name to the start folder and leaves an absolute one alone.
  // Clearing initial afterwards keeps the folder's name from being selected as a file below.
  if (!initial.isEmpty() && QFileInfo(QDir(start).filePath(initial)).isDir()) {
    dialog.setDirectory(QDir(start).filePath(initial));
    initial.clear();
  } else {
    dialog.setDirectory(StartFolder(initial, start));
  }
  QStringList filters = NameFilters(ParseFileFilter(filter));
  const QString name = QFileInfo(initial).fileName();
  // An initial name such as "*.vpd" acts as a filter, not as a file to select, and becomes "*.vpd
  // (*.[vV][pP][dD])".
  if (HasWildcard(name))
    filters.prepend(name + " (" + CaseFree(name) + ")"); // the initial pattern comes first
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.front());
  }
  if (!name.isEmpty() && !HasWildcard(name))
    dialog.selectFile(name);

  if (theOpenDialogList.rundialog(&dialog) != QDialog::Accepted)
    return false;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty())
    return false;
  // One file is returned as a plain path even when several were allowed, so callers must handle
  // both forms; SplitFileSelection does.
  if (chosen.size() == 1) {
    path = ToText(QDir::cleanPath(chosen.front()));
    return true;
  }
  // The folder, then each name, each ended by '\0', and one more '\0'.
  const QDir base(QFileInfo(chosen.front()).absolutePath());
  std::string selection = ToText(QDir::cleanPath(base.absolutePath()));
  selection += '\0';
  for (const QString &file : chosen) {
    selection += ToText(base.relativeFilePath(file));
    selection += '\0';
  }
  selection += '\0';
  path = selection;
  return true;
}

bool PickFolder(QWidget *owner, std::string &path, const char *folder) {
  QFileDialog dialog(owner);
  ChooseLook(dialog);
  dialog.setWindowTitle("Pick a Directory");
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  QString start = Text(folder);
  start.replace('\\', '/');
  if (!start.isEmpty()) {
    // The initial folder is selected: confirming at once chooses it.
    const QFileInfo info(start);
    // A relative folder is resolved against the working folder.
    dialog.setDirectory(info.absoluteFilePath());
  }
  if (theOpenDialogList.rundialog(&dialog) != QDialog::Accepted)
    return false;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty())
    return false;
  path = ToText(QDir::cleanPath(chosen.front()));
  return true;
}

void WarningBox(QWidget *owner, const char *text, const char *caption) {
  QMessageBox box(QMessageBox::Warning, Text(caption), Text(text), QMessageBox::Ok, owner);
  // Without this Qt guesses the format, and text that looks like markup would be rendered instead
  // of shown literally.
  box.setTextFormat(Qt::PlainText);
  theOpenDialogList.rundialog(&box);
}
