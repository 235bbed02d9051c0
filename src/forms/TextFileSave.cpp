#include "forms/TextFileSave.h"

#include "base/FileServices.h"
#include "forms/Form.h"

bool SaveTextToChosenFile(Form &form, const std::string &text) {
  std::string path;
  if (!form.savefile(path, "Text Files (*.TXT)\0*.txt\0", nullptr, "txt"))
    return false;
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    path += ".txt";
  // Written whole or not at all: a file of the same name stays as it was
  // when the text cannot be written, and the user is told.
  std::string error;
  if (WriteWholeFile(path.c_str(), text.data(), text.size(), &error))
    return true;
  const std::string message = "Cannot write " + path + ": " + error;
  form.message(message.c_str(), "Copy to File");
  return false;
}
