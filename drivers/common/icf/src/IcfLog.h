#pragma once

// The analyzer's mask in the drivers' log.
inline constexpr const char* kIcfLogMask = "ZvAnaIcfInfoImpl";
