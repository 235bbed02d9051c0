// DecodedImage: the fields of a program image as a decoder script of
// testdata/compiler, written from the documented layout, reads them: one
// "key value" line per field.
#pragma once

#include "base/TestPeer.h"
#include "compiler/qnHwProg.h"

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

class DecodedImage {
public:
  /// Runs testdata/compiler/<script> over the program's image.
  DecodedImage(const qnHwProg &program, const char *script) {
    TempFolder folder;
    const std::string file = folder / "image.bin";
    {
      std::ofstream out(file, std::ios::binary);
      out.write(reinterpret_cast<const char *>(program.Data()), program.Size());
    }
    auto text = RunPeer(std::string("python3 ") + QUILLON_TESTDATA_DIR + "/compiler/" + script + " '" + file + "'");
    ok_ = text.has_value() && !text->empty();
    std::istringstream lines(text.value_or(""));
    std::string line;
    while (std::getline(lines, line)) {
      const size_t space = line.find(' ');
      if (space != std::string::npos)
        fields_[line.substr(0, space)] = line.substr(space + 1);
    }
  }
  bool Ok() const { return ok_; }
  std::string Str(const std::string &key) const {
    auto it = fields_.find(key);
    return it == fields_.end() ? "<missing " + key + ">" : it->second;
  }
  long Int(const std::string &key) const {
    auto it = fields_.find(key);
    return it == fields_.end() ? -999999 : std::stol(it->second);
  }
  double Num(const std::string &key) const {
    auto it = fields_.find(key);
    return it == fields_.end() ? NAN : std::stod(it->second);
  }
  const std::map<std::string, std::string> &Fields() const { return fields_; }

private:
  bool ok_ = false;
  std::map<std::string, std::string> fields_;
};

