/*
 * Turns one load request into filled cells of the exposure table. The entry function spreads the
 * channel mask over single loads, each of which checks its numbers, the file and the algorithm
 * text in that order, builds the profile and stores it as its last step. A refused load therefore
 * leaves its cell as it was.
 */
#include "ExposureLoader.h"

#include <cerrno>
#include <utility>

#include "ExposureTable.h"
#include "exposure/exposure_factory.h"
#include "exposure/profile_file.h"
#include "exposure/table_profile.h"

namespace {

constexpr unsigned kChannelBits = 4;

std::string FatalError(int code) { return "Fatal internal error occurred. (" + std::to_string(code) + ")"; }

// A table profile read from a file cut short (no sheet, or a sheet without
// rows) has no setting to reach: every value would fail later.
bool HasSettings(const ExposureSpec& profile) {
  // The cast gives null for a profile that is not a table profile, and such a profile passes here
  // without a check.
  const auto* table = dynamic_cast<const exposure::TableProfile*>(&profile);
  return table == nullptr || !table->Rows().empty();
}

bool LoadOne(ExposureTable& table, int target, int index, unsigned channel, const std::string& algorithm,
             const std::string& file, std::string& message) {
  if (target < 0 || target >= static_cast<int>(ExposureTable::kTargets)) {
    message = "Bad arguments target.";
    return false;
  }
  if (index < 1 || index > static_cast<int>(ExposureTable::kRows)) {
    message = "Bad arguments index.";
    return false;
  }
  if (!exposure::IsReadableProfile(file.c_str())) {
    message = "The file is not a valid file. (" + file + ")";
    return false;
  }
  const int type = SelectExposureType(algorithm);
  if (type == EXPOSURE_TYPE_NONE) {
    message = "Unknown algorithm.";
    return false;
  }
  std::unique_ptr<ExposureSpec> profile;
  try {
    profile = CreateExposureSpec(type, file.c_str());
  } catch (...) {
    message = FatalError(errno);
    return false;
  }
  // A table that is there but was not read is named with the reason.
  if (std::string lost = exposure::LostTableMessage(*profile); !lost.empty()) {
    message = std::move(lost);
    return false;
  }
  if (!HasSettings(*profile)) {
    message = FatalError(EINVAL);
    return false;
  }
  // The checks above make both subscripts valid: index runs from 1 to 4, so index 4 lands in row
  // 3.
  table.targets[target][index - 1].SetSpec(std::move(profile), static_cast<int>(channel));
  message = "OK.";
  return true;
}

}  // namespace

bool LoadExposureInfo(ExposureTable& table, int target, int index, unsigned mask, const char* algorithm,
                      const char* file, std::string& message) {
  const std::string algorithmText = algorithm != nullptr ? algorithm : "";
  const std::string fileText = file != nullptr ? file : "";
  // Zero means channel 0 here, while a mask such as 0x10 goes through the loop without a match and
  // returns true with the message untouched.
  if (mask == 0) return LoadOne(table, target, index, 0, algorithmText, fileText, message);
  bool ok = true;
  for (unsigned channel = 0; channel < kChannelBits; ++channel) {
    if ((mask & (1u << channel)) != 0) {
      // The load stands left of && so that a failed channel does not stop the later ones; mask 0x5
      // tries channels 0 and 2 either way.
      ok = LoadOne(table, target, index, channel, algorithmText, fileText, message) && ok;
    }
  }
  return ok;
}
