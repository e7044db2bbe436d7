/*
 * Turns the built-in bundle into the caller-style fixture, working on copies so the arguments stay
 * unchanged. The CSV tables join the members and allow_mode() enters the uids in the groups. The
 * list is then rebuilt, read back and written in both forms.
 */
#include "caller_bundle.h"

#include <algorithm>

#include "outputs.h"
#include "source_error.h"

namespace bundlegen {
namespace {

// Adds the mode's uid to every uid group that holds one of its software ids.
void allow_mode(configuration_source& caller, const csv_mode& csv) {
  const auto& file = csv.mode.file;
  bool placed = false;
  for (auto& group : caller.file.document.at("software_id_groups")) {
    const auto group_ids = caller.group_ids(group);
    for (const auto& id : caller.group_ids(json{{"software_ids", csv.software_ids}})) {
      if (group.contains("uids") && std::find(group_ids.begin(), group_ids.end(), id) != group_ids.end()) {
        group["uids"].push_back(require(file, file.document, "uid"));
        placed = true;
        // Without the break, a group sharing two ids with the mode would get its uid twice.
        break;
      }
    }
  }
  if (!placed) {
    throw source_error(file.name, "software_ids", "no uid group holds these software ids");
  }
}

}  // namespace

void write_caller_bundle(const std::filesystem::path& out, const std::vector<csv_mode>& csv_modes,
                         const configuration_source& source, const member_map& members) {
  auto caller = source;
  auto caller_members = members;
  for (const auto& csv : csv_modes) {
    caller_members.insert(csv.tables.begin(), csv.tables.end());
    allow_mode(caller, csv);
    // Needed before the list is built, as verification looks up allowed uids in modes.
    caller.modes.push_back(csv.mode);
  }
  const auto list = build_configuration_list(caller);
  verify_configuration_list(caller, list);
  // Assigned, because insert() would keep the built-in list.
  caller_members["configurations.bin"] = list;
  write_bundle_forms(out / "caller_bundle.zip", out / "caller_bundle_dir", caller_members);
}

}  // namespace bundlegen
