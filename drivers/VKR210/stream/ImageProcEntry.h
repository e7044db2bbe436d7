#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "stream/ImageProcInfo.h"
#include "tq/win32/module.h"

// One registered image-processing function: its library stays loaded while
// the entry lives; the context is the entry's own copy of the caller's bytes.
struct ImageProcEntry
{
    std::unique_ptr<tq::win32::Module> module;
    ImageProcFunction function = nullptr;
    std::uint8_t enabled = 0;
    std::string libraryName;
    std::string functionName;
    std::vector<std::uint8_t> context;
};
