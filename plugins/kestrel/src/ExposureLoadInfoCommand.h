#pragma once

#include <memory>
#include <string>

#include "sextant/CMacroCategoryBase.h"

struct ExposureTable;

// exposure.load_info(target, index, algorithm, file, channel mask): loads a
// profile into the table it shares with the plug-in object that registered
// it, so an older macro file's command never sees a freed table.
class CMacroCategoryCmdExposure_LoadInfo : public CMacroCategoryBase {
 public:
  explicit CMacroCategoryCmdExposure_LoadInfo(std::shared_ptr<ExposureTable> table);

  bool vfRun(CMacroPropertyIF* call) override;

  // The loader with the channel mask of the last run (0 before any).
  bool Load(int target, int index, const char* algorithm, const char* file, std::string& message);

 private:
  std::shared_ptr<ExposureTable> m_table;
  unsigned m_channelMask = 0;
};
