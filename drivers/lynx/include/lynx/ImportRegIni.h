#pragma once

#include "lynx/RegIniFormat.h"

#include "lynx/OniStatus.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class CUSBModule;
class RegInfoManager;

// Applies a register ini file: raw I2C writes, waits, and register writes by
// address and bit field or by register name, in the format the last header
// line set. It stops at the first failing line; earlier writes stay.
class ImportRegIni
{
public:
    ImportRegIni(CUSBModule& usbModule, RegInfoManager& regInfoManager);

    OniStatus Import(const std::string& path);

private:
    using Fields = std::vector<std::string>;

    OniStatus ApplyLine(const std::string& line);
    OniStatus RawWrite(const std::string& line, const Fields& fields);
    OniStatus Wait(const std::string& line, const Fields& fields);
    OniStatus DataLine(const std::string& line, const Fields& fields);
    OniStatus WriteByName(const std::string& line, const Fields& fields);
    OniStatus WriteByAddress(const std::string& line, const Fields& fields);

    // The number in `fields[index]`; nothing, with the message, for a text
    // that is no number string.
    std::optional<std::uint32_t> Number(const std::string& line, const Fields& fields, std::size_t index) const;
    OniStatus ArgumentCountInvalid(const std::string& line) const;
    OniStatus UnsupportedGroup(const std::string& group) const;

    CUSBModule& m_usbModule;
    RegInfoManager& m_regInfoManager;
    std::string m_path;
    std::optional<lynx::RegIniFormat> m_format;
};
