#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "commands/VkrMacroCommand.h"

// direct.burst_read(address, count[, form]): up to 65536 bytes of the
// board's register space as text, one "address,value" line per byte (form
// 0) or a hexadecimal dump of 16 bytes a row (form 1).
class CMacroCategoryCmdDirect_BurstRead : public CVkrMacroCommand
{
public:
    explicit CMacroCategoryCmdDirect_BurstRead(const VkrCommandContext& context);
    bool vfRun(CMacroPropertyIF* call) override;

    // Replaces the buffer by `size` zeroed bytes; false for 0 or when memory
    // runs out (the buffer is then gone).
    bool AllocBuffer(std::uint32_t size);
    void FreeBuffer();
    // The buffer's first `count` bytes read from `address`.
    void FormatCsv(std::uint32_t address, std::uint32_t count, std::string& text) const;
    void FormatDump(std::uint32_t address, std::uint32_t count, std::string& text) const;

private:
    // Garnet prints six address digits, Cobalt eight.
    const char* AddressFormat() const;

    std::uint32_t m_bufferSize = 0;
    std::unique_ptr<std::uint8_t[]> m_buffer;
};
