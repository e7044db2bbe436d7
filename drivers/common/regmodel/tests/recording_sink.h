/*
 * Keeps each reported message in arrival order for tests to inspect, and ignores progress and
 * written data.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "regmodel/TranslatorObserver.h"

// Records the messages of the definition file reader and writer.
class RecordingSink final : public reg::ITranslatorObserver
{
public:
    struct Message
    {
        std::int32_t kind;
        std::string text;
        std::uint32_t style;
    };

    void OnProgress(std::uint64_t, std::uint64_t) override {}
    void OnWritten(std::uint32_t, const std::uint8_t*, std::uint32_t) override {}
    std::int32_t OnMessage(std::int32_t kind, const char* text, std::uint32_t style) override
    {
        // The text is copied into a std::string, so it stays valid after the caller's buffer is
        // gone.
        messages.push_back({kind, text, style});
        return 0;
    }

    std::vector<Message> messages;
};
