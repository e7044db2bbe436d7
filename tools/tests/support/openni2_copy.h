#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tq/temp_folder.h"

namespace tools_testing {

// A driver as the build lays it out: its plug-in, the shipped files of its
// folder and the client library its input/ folder holds.
struct oni_driver {
  std::filesystem::path plugin;
  std::filesystem::path shipped_folder;
  std::filesystem::path client_library;
};

// An OpenNI2 of the test's own in a temporary folder: lib/libOpenNI2.so.0, a
// copy of the build's, with lib/OpenNI2/Drivers beside it, which OpenNI2
// loads its drivers from. What the driver writes into its folder (the next
// client-library instance, when another process holds one) stays there and
// leaves the build's driver folder as built. The plug-in is copied, not
// linked: OpenNI2 resolves a link to its target, and the driver would take
// the target's folder for its own.
class openni2_copy {
 public:
  openni2_copy(const std::filesystem::path& openni2_library, const oni_driver& driver);
  // Gives the driver folder its permissions back, so that it can go.
  ~openni2_copy();
  openni2_copy(const openni2_copy&) = delete;
  openni2_copy& operator=(const openni2_copy&) = delete;

  // Takes the write permission of the driver folder, its folders and files
  // from everyone, as an install owned by root is for its users (root's
  // processes still write there unless they give up overriding file
  // permissions).
  void make_driver_folder_read_only();

  // For LD_LIBRARY_PATH: a program of the build tree loads this copy of
  // OpenNI2 and only it, the other libraries still come from its run path.
  std::string library_folder() const;
  // A file of the driver folder, by its name there ("input/x.ini").
  std::string read_driver_file(const std::filesystem::path& name) const;

 private:
  std::filesystem::path driver_folder() const;

  tq::testing::temp_folder root_{"openni2_copy"};
  // What make_driver_folder_read_only changed, with the permissions it had.
  std::vector<std::pair<std::filesystem::path, std::filesystem::perms>> made_read_only_;
};

}  // namespace tools_testing
