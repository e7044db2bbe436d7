#pragma once

#include "RegisterTranslator/RegisterTranslatorConfig.h"
#include "winlayer/CTime.h"

namespace reg {

class CPRICtrlCom;

// Reads the board's calibration stamp (6 BCD bytes at 0xB80100); with
// `send_mode` below 2 it opens and checks the board itself first.
bool ReadCalibrationStamp(CTime& stamp, const CRegisterTranslatorConfig& settings, CPRICtrlCom& transport);

}  // namespace reg
