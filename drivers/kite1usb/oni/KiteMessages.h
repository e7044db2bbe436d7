#pragma once

#include "oni_driver_api.h"
#include "oniutil/log.h"

// The messages of the KITE driver and device: a line of the drivers' log
// under the class's mask, and for the listed failures the same text in
// OpenNI2's error log as "<mask>: <text>", without a line feed.
class KiteMessages
{
public:
    KiteMessages(const char* mask, oni::driver::DriverServices& services) : m_mask(mask), m_services(services) {}

    const char* Mask() const { return m_mask; }

    // The log line at the severity, and its error-log twin.
    void Report(XnLogSeverity severity, const char* format, ...) const __attribute__((format(printf, 3, 4)));
    // The error-log line alone (a twin that differs from its log line).
    void AppendErrorLog(const char* format, ...) const __attribute__((format(printf, 2, 3)));

private:
    const char* m_mask;
    oni::driver::DriverServices& m_services;
};
