#pragma once

#include <cstdint>

namespace reg {

// What the register translator and the definition file reader and writer
// tell their user. The translator's interface names it IObserver.
class ITranslatorObserver
{
public:
    // Progress of a send or read-back.
    virtual void OnProgress(std::uint64_t total, std::uint64_t done) = 0;
    // Bytes written from a start register address.
    virtual void OnWritten(std::uint32_t startAddress, const std::uint8_t* bytes, std::uint32_t count) = 0;
    // A message or question in message-box terms (style and answer, 6 = Yes).
    virtual std::int32_t OnMessage(std::int32_t kind, const char* text, std::uint32_t style) = 0;

protected:
    ~ITranslatorObserver() = default;
};

// Message kinds and styles of the definition file reader and writer.
inline constexpr std::int32_t kReadErrorKind = 2;
inline constexpr std::uint32_t kReadErrorStyle = 0x40010;
inline constexpr std::int32_t kWriteErrorKind = 3;
inline constexpr std::uint32_t kWriteErrorStyle = 0x40030;

}  // namespace reg
