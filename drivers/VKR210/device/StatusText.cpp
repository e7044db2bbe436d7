/*
 * Maps an icf status number to a fixed English text for log messages.
 */
#include "device/StatusText.h"

#include "icf/IcfStatus.h"

// The texts are string literals, so the caller neither frees them nor has to copy them to keep
// them.
const char* StatusText(std::uint32_t status)
{
    switch (status) {
        case icf_status::kOk:
            return "OK";
        case icf_status::kFailed:
            return "Failed";
        case icf_status::kNoInput:
            return "Input pointer is null";
        case icf_status::kNoOutput:
            return "Output pointer is null";
        case icf_status::kResultTooLarge:
            return "The result is too large";
        case icf_status::kTextTooLong:
            return "The string is too long";
        case icf_status::kNotFound:
            return "Not found";
        case icf_status::kBadArgument:
            return "Bad parameter";
        case icf_status::kAllocationFailed:
            return "Allocation failed";
        case icf_status::kFileNotFound:
            return "File not found";
        case icf_status::kFileNotCreated:
            return "Could not create the file";
        case icf_status::kFileNotClosed:
            return "Could not close the file";
        case icf_status::kFileWriteFailed:
            return "Could not write to the file";
        case icf_status::kNoFileOpen:
            return "No file is open";
        // Numbers without a case of their own end here, so the result is never null and can go
        // straight into a %s, as the log calls in VkrConfigManager do.
        default:
            return "Unknown status";
    }
}
