#pragma once

#include <cstdarg>

#include "oni_driver_api.h"
#include "oniutil/log.h"

// Where a capture driver class writes its messages: the drivers' log under
// the class's mask, and for the driver and device classes, which are given
// OpenNI2's driver services, OpenNI2's error log too ("<mask>: <text>\n").
class DriverMessages
{
public:
    // Without services every message goes to the log only (stream classes).
    DriverMessages(const char* mask, oni::driver::DriverServices* services) : mask_(mask), services_(services) {}

    const char* Mask() const { return mask_; }

    // An error: a log line, then the error-log line when there are services.
    void Error(const char* file, int line, const char* format, ...) const __attribute__((format(printf, 4, 5)));
    // An error that is logged once only, never in the error log.
    void ErrorLogOnly(const char* file, int line, const char* format, ...) const __attribute__((format(printf, 4, 5)));

private:
    void Write(oni::driver::DriverServices* errorLog, const char* file, int line, const char* format,
               va_list args) const;

    const char* mask_;
    oni::driver::DriverServices* services_;
};

#define DRIVER_ERROR(messages, ...) (messages).Error(__FILE__, __LINE__, __VA_ARGS__)
#define DRIVER_ERROR_LOG_ONLY(messages, ...) (messages).ErrorLogOnly(__FILE__, __LINE__, __VA_ARGS__)
