#pragma once

#include "lynx/LogSource.h"

// Where each LYNX class writes its messages; every file of a class writes
// under the class's source.
inline constexpr LogSource kAutoTestLog{"LYNXAutoTestManager", "AutoTestManager"};
inline constexpr LogSource kAutoTestInfoLog{"LYNXAutoTestInfoImpl", "AutoTestInfo"};
inline constexpr LogSource kDeviceLog{"LYNXDevice", "LynxDevice"};
inline constexpr LogSource kGrabberLog{"LYNXGrabber", "Grabber"};
inline constexpr LogSource kImageStreamLog{"LYNXImageStream", "LynxImageStream"};
inline constexpr LogSource kRegInfoLog{"LYNXRegInfoManager", "RegInfoManager"};
inline constexpr LogSource kSensorControlLog{"LYNXSensorControl", "SensorControl"};
inline constexpr LogSource kSensorCtrlLog{"LYNXPropertySensorCtrl", "LynxPropertySensorCtrl"};
inline constexpr LogSource kStreamLog{"LYNXStream", "LynxStream"};
inline constexpr LogSource kVideoModeLog{"LYNXPropertyVideoMode", "LynxPropertyVideoMode"};
