#pragma once

#include <tq/win32/windows_types.h>

#include "sextant/SextantApi.h"

// System variables: named numbers shared by macros (system.variable) and host
// code. They live in the engine: the process environment is read once, when
// the library loads, and later changes the host makes to the environment are
// not seen. Values are 32-bit: a long read lies in int32 range, a long written
// outside it is clamped first. All calls are thread-safe.

// True when the variable reads as an integer (an unset one reads as 0).
SEXTANT_API bool GetSystemVariable(const char* name, long& value);
// True only when the variable reads as floating ("3.500000").
SEXTANT_API bool GetSystemVariable(const char* name, double& value);
// False for a null or empty name or one holding "=".
SEXTANT_API bool SetSystemVariable(const char* name, long value);
SEXTANT_API bool SetSystemVariable(const char* name, double value);

// The plug-in table: 100 slots of (identifier, handle) per process, a slot
// being free while its handle is null. Thread-safe.
SEXTANT_API void SetMacroPluginInfo(int id, HWND handle);
SEXTANT_API bool GetMacroPluginInfo(int slot, int* id, HWND* handle);
SEXTANT_API void RemoveMacroPluginInfo(HWND handle);

// One (identifier, handle) pair per engine module.
SEXTANT_API void SetBoardModuleInfo(int id, HWND handle);
SEXTANT_API bool GetBoardModuleInfo(int ignored, int* id, HWND* handle);
