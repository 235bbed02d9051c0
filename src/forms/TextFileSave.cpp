#include "forms/TextFileSave.h"

#include "forms/Form.h"

#include <cstdio>

void SaveTextToChosenFile(Form &form, const std::string &text) {
  std::string path;
  if (!form.savefile(path, "Text Files (*.TXT)\0*.txt\0", nullptr, "txt"))
    return;
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    path += ".txt";
  if (std::FILE *file = std::fopen(path.c_str(), "wb")) {
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  }
}
