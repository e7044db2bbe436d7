// A host of the exposure plug-in built against the install: creates the
// plug-in, registers it into a macro file, loads the gain and the shutter
// profile of argv[1] through its load function, sets 6 dB and 5 ms and
// calculates the register fields of both, then deletes the plug-in. Exit
// status 0 only when each answer is the one the profiles give.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <kestrel/KestrelIF.h>
#include <sextant/Sextant.h>

namespace {

struct Field {
  std::uint32_t address;
  std::uint32_t value;
  bool operator==(const Field&) const = default;
};

// The enabled register fields of a result, in its order.
std::vector<Field> EnabledFields(const ExposureResult& result) {
  std::vector<Field> fields;
  for (std::uint32_t i = 0; i < result.registerCount && i < kMaxRegisterEntries; ++i) {
    if (result.registers[i].enabled) fields.push_back({result.registers[i].address, result.registers[i].value});
  }
  return fields;
}

bool Check(bool ok, const char* step) {
  if (!ok) std::fprintf(stderr, "%s failed\n", step);
  return ok;
}

// Calculates (row 0, column 0) of a target and compares its fields.
bool CalculatesFields(CKestrelIF* kestrel, bool (CKestrelIF::*calculate)(unsigned, unsigned, ExposureResult*),
                      const char* name, const std::vector<Field>& expected) {
  ExposureResult result;
  if (!Check((kestrel->*calculate)(0, 0, &result), name)) return false;
  const std::vector<Field> fields = EnabledFields(result);
  for (const Field& field : fields) std::printf("%s: 0x%04x = 0x%02x\n", name, field.address, field.value);
  return Check(fields == expected, name);
}

bool Run(CKestrelIF* kestrel, CMacroFileIF* file, const char* profiles) {
  if (!Check(kestrel->RegisterMacroCategory(file), "RegisterMacroCategory")) return false;
  ExposureResult unloaded;
  if (!Check(!kestrel->CalculateTarget0(0, 1, &unloaded), "refusal of an unloaded column")) return false;

  const LoadInfoFunction load = kestrel->GetLoadInfoFunction();
  std::string message;
  if (!load(0, 1, "gain03", profiles, message) || !load(1, 1, "shutter01", profiles, message)) {
    std::fprintf(stderr, "load failed: %s\n", message.c_str());
    return false;
  }
  if (!Check(kestrel->SetValueTarget0(0, 0, 6.0), "SetValueTarget0") ||
      !Check(kestrel->SetValueTarget1(0, 0, 5.0), "SetValueTarget1")) {
    return false;
  }
  // 6 dB is code 60 of the 0.1 dB steps; 5 ms is 500 lines of 10 us.
  return CalculatesFields(kestrel, &CKestrelIF::CalculateTarget0, "CalculateTarget0", {{0x3009, 0x3c}}) &&
         CalculatesFields(kestrel, &CKestrelIF::CalculateTarget1, "CalculateTarget1",
                          {{0x0202, 0x01}, {0x0203, 0xf4}});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: calculate_exposure <profile file>\n");
    return 2;
  }
  CKestrelIF* kestrel = CreateKestrelFile();
  if (!Check(kestrel != nullptr, "CreateKestrelFile")) return 1;
  CMacroFileIF* file = CreateMacroFile("kite", false);
  const bool ok = Check(file != nullptr, "CreateMacroFile") && Run(kestrel, file, argv[1]);
  // The macro file holds the plug-in's command, so it goes first.
  DeleteMacroFile(file);
  DeleteKestrelFile(&kestrel);
  return ok && Check(kestrel == nullptr, "DeleteKestrelFile") ? 0 : 1;
}
