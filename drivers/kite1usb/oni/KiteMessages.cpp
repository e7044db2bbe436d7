/*
 * Formats a printf-style message once and hands that same text to the drivers' log and OpenNI2's
 * error log, or to the error log alone.
 */
#include "KiteMessages.h"

#include <cstdarg>
#include <new>
#include <string>

#include "oniutil/error_log.h"
#include "oniutil/format_text.h"

namespace {

// The text formatted once; empty when it cannot be built (reporting never throws).
std::string Format(const char* format, va_list args)
{
    try {
        return oniutil::FormatTextV(format, args);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

}  // namespace

void KiteMessages::Report(XnLogSeverity severity, const char* format, ...) const
{
    va_list args;
    va_start(args, format);
    const std::string text = Format(format, args);
    va_end(args);
    // Passed through "%s" because the text is already formatted: a percent sign in it would
    // otherwise be read as a conversion.
    xnLogWrite(m_mask, severity, __FILE__, __LINE__, "%s", text.c_str());
    oniutil::AppendErrorLog(m_services, m_mask, text, "");
}

void KiteMessages::AppendErrorLog(const char* format, ...) const
{
    va_list args;
    va_start(args, format);
    const std::string text = Format(format, args);
    va_end(args);
    oniutil::AppendErrorLog(m_services, m_mask, text, "");
}
