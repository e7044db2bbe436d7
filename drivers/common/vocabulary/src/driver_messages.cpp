#include "vocabulary/driver_messages.h"

#include <new>
#include <string>

#include "oniutil/error_log.h"
#include "oniutil/format_text.h"

void DriverMessages::Error(const char* file, int line, const char* format, ...) const
{
    va_list args;
    va_start(args, format);
    Write(services_, file, line, format, args);
    va_end(args);
}

void DriverMessages::ErrorLogOnly(const char* file, int line, const char* format, ...) const
{
    va_list args;
    va_start(args, format);
    Write(nullptr, file, line, format, args);
    va_end(args);
}

// The text is formatted once and handed on as "%s", so that nothing in it is
// read as a format again.
void DriverMessages::Write(oni::driver::DriverServices* errorLog, const char* file, int line, const char* format,
                           va_list args) const
{
    std::string text;
    try {
        text = oniutil::FormatTextV(format, args);
    } catch (const std::bad_alloc&) {
        return;  // a message that cannot be built is dropped; reporting never throws
    }
    xnLogWrite(mask_, XN_LOG_ERROR, file, line, "%s", text.c_str());
    if (errorLog != nullptr) oniutil::AppendErrorLog(*errorLog, mask_, text, "\n");
}
