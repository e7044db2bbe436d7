#pragma once

#include <string>

struct ExposureTable;

// Loads one profile file into `table` at (target, index) for channel 0 when
// `mask` is 0, else for each set bit among bits 0..3 (higher bits load
// nothing). True only when every load succeeds; `message` is the last
// load's ("OK." on success).
bool LoadExposureInfo(ExposureTable& table, int target, int index, unsigned mask, const char* algorithm,
                      const char* file, std::string& message);
