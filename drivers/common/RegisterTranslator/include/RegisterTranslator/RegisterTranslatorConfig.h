#pragma once

#include <cstdint>
#include <vector>

namespace reg {

// A wait keyed by an address group; text form "%04X %d %d".
struct WaitEntry
{
    std::uint32_t key = 0;
    std::uint32_t first = 0;
    std::uint32_t second = 0;
};

// Index of a setting key; kUnknownSetting for any other text.
enum SettingKey : int
{
    kSerialSpeedKey = 0,
    kSendModeKey = 1,
    kSequentialKey = 2,
    kDevWaitKey = 3,
    kUsbWaitKey = 4,
    kVkrWaitKey = 5,
    kUnknownSetting = 6,
};

// The register translator's send settings, read from its settings file and
// changed by key.
class CRegisterTranslatorConfig
{
public:
    CRegisterTranslatorConfig();
    CRegisterTranslatorConfig(const CRegisterTranslatorConfig&) = default;
    CRegisterTranslatorConfig& operator=(const CRegisterTranslatorConfig&) = default;
    virtual ~CRegisterTranslatorConfig() = default;

    // Reads a settings file; false when it cannot be opened (nothing
    // changes) or a data line is malformed (what came before stays).
    bool Load(const char* path);

    bool SetValue(const char* key, const char* value);
    bool AddValue(const char* key, const char* value);
    bool DeleteValues(const char* key, const char* value);
    // The setting's text: its length without a buffer; with one, -1 for an
    // empty text or a buffer too small, else the length after copying.
    std::int32_t GetValueText(const char* key, char* buffer, std::int32_t size, std::int32_t index) const;
    std::uint32_t GetValueCount(const char* key) const;

    bool AddDevWaitEntry(const char* line);
    bool SetUsbWait(const char* line);
    bool AddVkrWaitEntry(const char* line);

    // The first board wait of the address's group ((address >> 8) & 0xFFFF).
    bool FindVkrWait(std::uint32_t address, std::uint32_t* first, std::uint32_t* second) const;

    // The first device wait keyed by the address group, or null.
    const WaitEntry* FindDevWait(std::uint32_t group) const;

    static SettingKey LookupSettingKey(const char* key);

    std::uint32_t serial_speed = 0;
    std::uint32_t send_mode = 3;
    std::uint32_t sequential = 1;
    std::uint32_t usb_wait_first = 25;
    std::uint32_t usb_wait_second = 5;
    std::vector<WaitEntry> dev_wait_list;
    std::vector<WaitEntry> vkr_wait_list;
};

}  // namespace reg
