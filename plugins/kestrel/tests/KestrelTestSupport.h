#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ExposureTable.h"
#include "KestrelFile.h"
#include "exposure/exposure_spec.h"
#include "sextant/Sextant.h"
#include "source_paths.h"
#include "tq/temp_folder.h"

inline const std::string kFixtures = EXPOSURE_FIXTURES;
inline const std::string kGainFile = kFixtures + "/sensor_a_gain.tbl";
inline const std::string kShutterFile = kFixtures + "/sensor_a_shutt.tbl";

// A plug-in object and the macro files it registered into, run by the real
// engine from a temporary folder.
class KestrelTest : public testing::Test {
 protected:
  ~KestrelTest() override {
    for (CMacroFileIF*& file : files) DeleteMacroFile(file);
    DeleteKestrelFile(&kestrel);
  }

  // Registers into a new macro file holding `text`, loads and runs it;
  // the file's error list (empty after a clean run).
  std::vector<std::string> Run(const std::string& text) {
    CMacroFileIF* file = CreateMacroFile("kite", false);
    files.push_back(file);
    EXPECT_TRUE(kestrel->RegisterMacroCategory(file));
    return RunIn(file, text);
  }

  // Loads and runs `text` in a file registered before.
  std::vector<std::string> RunIn(CMacroFileIF* file, const std::string& text) {
    const std::string path = folder.write("run" + std::to_string(++runs) + ".mac", text + "\n").string();
    if (file->vfLoad(path.c_str())) file->vfRun();
    std::vector<std::string> errors;
    for (std::uint32_t i = 0; i < file->vfGetErrorCount(); ++i) errors.emplace_back(file->vfGetErrorMessage(i));
    return errors;
  }

  // The profile type at (target, index - 1, channel); 0 when none.
  int TypeAt(unsigned target, unsigned row, unsigned channel) const {
    const auto table = static_cast<CKestrelFile*>(kestrel)->GetTable();
    if (!table) return 0;
    const ExposureControl& control = table->targets[target][row];
    return channel < control.specs.size() && control.specs[channel] ? control.specs[channel]->GetType() : 0;
  }

  static std::string LoadInfo(const std::string& arguments) { return "exposure.load_info(" + arguments + ")"; }
  static std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

  CKestrelIF* kestrel = CreateKestrelFile();
  std::vector<CMacroFileIF*> files;
  tq::testing::temp_folder folder{"kestrel_test"};
  int runs = 0;
};

// Whether one of the messages contains `text`.
inline bool HasMessage(const std::vector<std::string>& messages, const std::string& text) {
  for (const std::string& message : messages) {
    if (message.find(text) != std::string::npos) return true;
  }
  return false;
}
