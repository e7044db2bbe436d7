/*
 * Formats a printf-style message and writes it to the OpenNI log, doing no formatting when the
 * source's mask and severity are disabled.
 */
#include "lynx/LogSource.h"

#include "oniutil/format_text.h"

#include <cstdarg>
#include <string>

void LogMessage(const LogSource& where, XnLogSeverity severity, const char* format, ...)
{
    if (!xnLogIsEnabled(where.mask, severity)) {
        return;
    }
    va_list args;
    va_start(args, format);
    const std::string text = oniutil::FormatTextV(format, args);
    va_end(args);
    // Passed as an argument, so a percent sign in the finished text is not read as a format.
    xnLogWrite(where.mask, severity, where.source, 0, "%s", text.c_str());
}
