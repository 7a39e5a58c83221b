// A fresh temporary folder for one test, removed with everything in it.
#pragma once

#include "arv/testsupport/temp_folder.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include <stdlib.h>

namespace arv::test {

class TTempFolder : public TempFolder {
 public:
  std::string Text() const { return Path().string(); }
  void Touch(const std::string& relative) const { std::ofstream(Path() / relative) << "x"; }
};

}  // namespace arv::test
