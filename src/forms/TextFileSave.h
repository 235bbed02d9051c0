// TextFileSave: a text the user saves to a file of their choice through the
// file-save dialog ("Text Files (*.TXT)"), as the tools' copy-to-file
// buttons do.
#pragma once

#include <string>

class Form;

/// Asks for a file with the form's file-save dialog and writes the text
/// into it as it is; a name without extension gets ".txt". False when the
/// user cancels, or when the file cannot be written: a warning box then says
/// why, and a file already there keeps what it held.
bool SaveTextToChosenFile(Form &form, const std::string &text);
