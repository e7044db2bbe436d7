#pragma once

// The driver module's string table (English, United Kingdom), looked up by
// entry number.
namespace winlayer {

enum ModuleString : unsigned
{
    kFileNotOpened = 200,
    kFormatError = 201,
    kValueExceedsRange = 206,
    kVoltageOutOfRange = 218,
    kColumnName = 240,
    kColumnValue = 241,
    kColumnAddress = 242,
    kColumnExplain = 243,
};

// The text of an entry, or null when the table has none.
const char* LoadModuleString(unsigned entry);

}  // namespace winlayer
