#pragma once

#include "oniutil/log.h"

// Where a LYNX class writes its messages: its mask in the drivers' log and
// the source name that stands in the entry's file field.
struct LogSource
{
    const char* mask;
    const char* source;
};

void LogMessage(const LogSource& where, XnLogSeverity severity, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
