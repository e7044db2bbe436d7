// A module built on its own against the installed header and libSextant.so
// only: it creates, loads, walks and deletes one object of each format
// through the exports, as a capture driver does.
#include <cstdio>
#include <string>

#include <sextant/CRegDefFileIF.h>

namespace {

std::string Walk(CRegDefFileIF& file) {
  std::string text;
  for (uint32_t i = 0; i < file.vfGetRegisterCount(); ++i) {
    CRegFieldsIF* r = file.vfGetRegister(i);
    char line[160];
    std::snprintf(line, sizeof line, "%s %x/%d %x/%d %u:%u %u\n", r->vfGetName(), r->vfGetAddress(1),
                  r->vfIsHiAddress(1), r->vfGetAddress(0), r->vfIsHiAddress(0), r->vfGetLsb(), r->vfGetLength(),
                  r->vfGetInitialValue());
    text += line;
  }
  return text;
}

}  // namespace

// Walks both files into `out` (at most `size` bytes with its end); false when
// a load fails or the column object is not a PSCRegDefFile.
extern "C" __attribute__((visibility("default"))) bool RegDefHostWalk(const char* sectioned, const char* column,
                                                                     char* out, std::size_t size) {
  std::string text;
  CRegDefFileIF* file = CreateRegDefFile();
  bool good = file != nullptr && file->vfLoad(sectioned);
  if (good) text += Walk(*file);
  DeleteRegDefFile(file);

  file = CreatePSCRegDefFile();
  auto* columns = dynamic_cast<PSCRegDefFile*>(file);
  good = good && columns != nullptr && columns->vfLoad(column) && columns->vfMergeFields();
  if (good) text += Walk(*file) + file->vfGetDumpText();
  DeleteRegDefFile(file);

  std::snprintf(out, size, "%s", text.c_str());
  return good;
}
