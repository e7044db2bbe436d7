// One input split at "\n#---\n" into main.mac, a.mac, sub/b.mac and an
// encoded c.iod, loaded with commands of every kind registered. Beside them
// lie what an include may name by mistake: the folders d.iod and e.mac and
// the FIFOs p.mac and q.iod. The program is never run: loops may be endless.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <sextant/CMacroCategoryBase.h>

#include "../tests/TestSupport.h"
#include "file/CMacroFile.h"
#include "sextant_coder/LineEncoder.h"

namespace {

class CFuzzCommand : public CMacroCategoryBase {
 public:
  using CMacroCategoryBase::CMacroCategoryBase;
  bool vfRun(CMacroPropertyIF*) override { return true; }
};

std::string Encoded(const std::string& text) {
  std::string encoded;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    encoded += sextant_coder::EncodeLine(text.substr(start, end - start)) + "\r\n";
    start = end + 1;
  }
  return encoded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t marker = input.find("\n#---\n"); parts.size() < 3 && marker != std::string::npos; marker = input.find("\n#---\n", start)) {
    parts.push_back(input.substr(start, marker - start));
    start = marker + 6;
  }
  parts.push_back(input.substr(start));
  parts.resize(4);
  CTempFolder folder;
  const std::string main = folder.Write("main.mac", parts[0]);
  folder.Write("a.mac", parts[1]);
  folder.Write("sub/b.mac", parts[2]);
  folder.Write("c.iod", Encoded(parts[3]));
  for (const char* name : {"d.iod", "e.mac"}) std::filesystem::create_directory(folder / name);
  for (const char* name : {"p.mac", "q.iod"}) ::mkfifo((folder / name).c_str(), 0600);

  CMacroFile file("simboard", false, false);
  file.vfRegisterCategory(nullptr, new CFuzzCommand("power", "power", false, false, "simboard"), true);
  file.vfRegisterCategory(nullptr, new CFuzzCommand("reg", "read", true, false, "simboard"), false);
  file.vfRegisterCategory(nullptr, new CFuzzCommand("reg", "value", true, true, "simboard"), false);
  file.vfRegisterCategory(nullptr, new CFuzzCommand("reg", "write", false, false, "simboard"), false);
  file.vfRegisterCategory(nullptr, new CFuzzCommand("probe", "id", true, false, "simboard"), false);
  file.vfRegisterCategory(nullptr, new CFuzzCommand("probe", "id", true, false, "simboard2"), false);
  file.vfLoad(main.c_str());
  return 0;
}
