// FilePicker: the file-open, file-save and folder choosers and the warning
// box a form shows (Form::openfile, savefile, pickfolder and message), on
// Qt's dialogs, with the filter and multiple-selection formats they share.
#pragma once

#include <QStringList>

#include <cstdint>
#include <string>
#include <vector>

class QWidget;

/// One entry of a file filter: what the user reads and the patterns it lets through.
struct FileFilter {
  QString description;
  QStringList patterns;
};

/// Reads a filter list: pairs of a description and a pattern text, each
/// ended by '\0', the list by an empty description (so a string literal
/// "Text (*.txt)\0*.txt\0" will do). A pattern text holds patterns separated
/// by ';'; without one the patterns in brackets in the description count,
/// and without those every file passes.
std::vector<FileFilter> ParseFileFilter(const char *filter);
/// The filters as Qt name filters: the description with the patterns in
/// brackets after it, each made to match names in any case.
QStringList NameFilters(const std::vector<FileFilter> &filters);

/// The full paths of a file-open result: one path, or a folder followed by
/// names, each ended by '\0'.
std::vector<std::string> SplitFileSelection(const std::string &selection);

enum class FilePickKind { kOpen, kOpenMultiple, kSave };

/// Runs the file chooser owned by owner (may be null). path: in, an initial
/// file name (a name with '*' or '?' filters the list; a folder in it is
/// where the chooser starts, else folder); out, the chosen file's full path
/// or, for several files of kOpenMultiple, the folder and the names each
/// ended by '\0' with one more '\0' at the end. defaultExt is added to a
/// saved name without extension. False, with path unchanged, when cancelled.
bool PickFile(QWidget *owner, FilePickKind kind, std::string &path, const char *filter, const char *folder,
              const char *defaultExt = nullptr);
/// Runs the folder chooser "Pick a Directory" starting at folder (may be
/// empty); the chosen folder goes to path. False, path unchanged, when cancelled.
bool PickFolder(QWidget *owner, std::string &path, const char *folder);
/// A warning box with an OK button, owned by owner.
void WarningBox(QWidget *owner, const char *text, const char *caption);
