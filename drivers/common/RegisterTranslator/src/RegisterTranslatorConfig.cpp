/*
 * Keeps the transfer settings: serial speed, send mode, the sequential switch and the USB, device
 * and VKR waits. They come either from a sectioned text file through Load or one at a time by key
 * through SetValue and AddValue, and both ways share the same parsers for wait lines.
 * GetValueCount and GetValueText turn the current settings back into text. The send code looks up
 * waits per address group with FindVkrWait and FindDevWait, where the first matching entry counts.
 */
#include "RegisterTranslator/RegisterTranslatorConfig.h"

#include <cstring>
#include <sstream>
#include <string>
#include <string_view>

#include "tq/win32/numbers.h"
#include "tq/win32/regular_file.h"

namespace reg {

namespace {

// The position of a key is its SettingKey value, because LookupSettingKey casts the index. Keys
// are matched exactly and with case, so changing a spelling here changes what callers have to
// pass.
constexpr const char* kSettingKeys[] = {"serial_spped", "send_mode", "seaquential", "dev_wait", "usb_wait", "vkr_wait"};

// Tabs and the full-width space 0x81 0x40 become blanks; then the line is
// split at blanks, empty fields dropped.
std::vector<std::string> SplitFields(const char* line)
{
    std::string text = line ? line : "";
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\t') text[i] = ' ';
        if (static_cast<unsigned char>(text[i]) == 0x81 && i + 1 < text.size() && text[i + 1] == 0x40) {
            // Two bytes shrink to one blank, so the next round of the loop goes on with the byte
            // after the space.
            text.replace(i, 2, " ");
        }
    }
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (start < text.size()) {
        // When no blank is left, find returns npos and the minimum makes the field run to the end
        // of the text. Two blanks in a row give end == start, and the empty field is dropped.
        const std::size_t end = std::min(text.find(' ', start), text.size());
        if (end > start) fields.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

std::uint32_t ReadNumber(const std::string& text, int base)
{
    return tq::win32::strtoul32(text.c_str(), nullptr, base);
}

// Takes exactly three fields, a hexadecimal key and two decimal waits: "0150 0 3" appends {0x0150,
// 0, 3}. With any other number of fields the list stays unchanged.
bool ParseWaitEntry(const char* line, std::vector<WaitEntry>& list)
{
    const auto fields = SplitFields(line);
    if (fields.size() != 3) return false;
    list.push_back({ReadNumber(fields[0], 16), ReadNumber(fields[1], 10), ReadNumber(fields[2], 10)});
    return true;
}

std::string_view TrimSpaces(std::string_view text)
{
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

// Folds only A to Z, so the result does not depend on the locale.
bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Writes the fields in the order and number bases that ParseWaitEntry reads. The waits are printed
// as signed numbers, so one above 0x7FFFFFFF appears negative.
std::string WaitEntryText(const WaitEntry& entry)
{
    char text[64];
    std::snprintf(text, sizeof text, "%04X %d %d", entry.key, static_cast<int>(entry.first),
                  static_cast<int>(entry.second));
    return text;
}

// The section whose data lines Load is reading. kIgnore covers lines before the first header and
// those under unknown headers.
enum class Section
{
    kIgnore,
    kSerialSpeed,
    kSendMode,
    kSequential,
    kUsbWait,
    kDevWait,
    kVkrWait,
};

}  // namespace

// Starts with one VKR wait: nothing before and 3 after an entry in group 0x0150. A [VKR WAIT]
// header in the settings file clears it.
CRegisterTranslatorConfig::CRegisterTranslatorConfig() : vkr_wait_list{{0x0150, 0, 3}} {}

SettingKey CRegisterTranslatorConfig::LookupSettingKey(const char* key)
{
    // kUnknownSetting doubles as the number of known keys, so a new key needs its enumerator
    // before it and its text at the same index in kSettingKeys.
    for (int i = 0; i < kUnknownSetting; ++i) {
        if (key && std::strcmp(key, kSettingKeys[i]) == 0) return static_cast<SettingKey>(i);
    }
    return kUnknownSetting;
}

bool CRegisterTranslatorConfig::AddDevWaitEntry(const char* line)
{
    return ParseWaitEntry(line, dev_wait_list);
}

bool CRegisterTranslatorConfig::AddVkrWaitEntry(const char* line)
{
    return ParseWaitEntry(line, vkr_wait_list);
}

// Both waits change together or, unless the line has exactly two fields, not at all.
bool CRegisterTranslatorConfig::SetUsbWait(const char* line)
{
    const auto fields = SplitFields(line);
    if (fields.size() != 2) return false;
    usb_wait_first = ReadNumber(fields[0], 10);
    usb_wait_second = ReadNumber(fields[1], 10);
    return true;
}

// Returns false when the file cannot be read, which changes nothing, or at the first malformed
// wait line. In the latter case the settings from the lines before it stay in force.
bool CRegisterTranslatorConfig::Load(const char* path)
{
    std::string bytes;
    if (tq::win32::read_regular_file(path ? path : "", bytes, tq::win32::max_settings_file_bytes) !=
        tq::win32::file_read::ok) {
        return false;
    }
    std::istringstream file(bytes);
    Section section = Section::kIgnore;
    std::string raw;
    while (std::getline(file, raw)) {
        // getline strips only the line feed, so a file with CRLF line ends leaves a carriage
        // return that would spoil the header comparison.
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        std::string_view line = raw;
        // Without a comment find gives npos and the whole line is kept. Trimming follows the cut,
        // so blanks in front of a comment go too.
        line = line.substr(0, line.find("//"));
        line = TrimSpaces(line);
        if (line.empty()) continue;
        if (EqualsNoCase(line, "[SER_SP]")) {
            serial_speed = 0;
            section = Section::kSerialSpeed;
        } else if (EqualsNoCase(line, "[exact allsend]")) {
            // The header alone already selects mode 3; a number on a later line of the section
            // replaces it. [SER_SP] and [sequential allsend] work the same way with 0 and 1.
            send_mode = 3;
            section = Section::kSendMode;
        } else if (EqualsNoCase(line, "[sequential allsend]")) {
            sequential = 1;
            section = Section::kSequential;
        } else if (EqualsNoCase(line, "[USB WAIT]")) {
            section = Section::kUsbWait;
        } else if (EqualsNoCase(line, "[ALLSEND DEVWAIT]")) {
            // The file's entries replace those held so far, and a repeated header starts the list
            // over.
            dev_wait_list.clear();
            section = Section::kDevWait;
        } else if (EqualsNoCase(line, "[VKR WAIT]")) {
            vkr_wait_list.clear();
            section = Section::kVkrWait;
        } else if (line.front() == '[') {
            // An unknown header must end the current section, or its data lines would be taken for
            // values of the section before it.
            section = Section::kIgnore;
        } else {
            const std::string data(line);
            bool parsed = true;
            switch (section) {
                case Section::kIgnore:
                    break;
                case Section::kSerialSpeed:
                    serial_speed = ReadNumber(data, 10);
                    break;
                case Section::kSendMode:
                    send_mode = ReadNumber(data, 10);
                    break;
                case Section::kSequential:
                    sequential = ReadNumber(data, 10);
                    break;
                case Section::kUsbWait:
                    parsed = SetUsbWait(data.c_str());
                    break;
                case Section::kDevWait:
                    parsed = AddDevWaitEntry(data.c_str());
                    break;
                case Section::kVkrWait:
                    parsed = AddVkrWaitEntry(data.c_str());
                    break;
            }
            if (!parsed) return false;
        }
    }
    return true;
}

bool CRegisterTranslatorConfig::SetValue(const char* key, const char* value)
{
    const std::string text = value ? value : "";
    switch (LookupSettingKey(key)) {
        case kSerialSpeedKey:
            serial_speed = ReadNumber(text, 10);
            return true;
        case kSendModeKey:
            send_mode = ReadNumber(text, 10);
            return true;
        case kSequentialKey:
            sequential = ReadNumber(text, 10);
            return true;
        case kDevWaitKey:
            // Setting replaces the whole device wait list by one entry; AddValue then adds further
            // ones.
            dev_wait_list.clear();
            return AddDevWaitEntry(text.c_str());
        case kUsbWaitKey:
            return SetUsbWait(text.c_str());
        case kVkrWaitKey:
            return AddVkrWaitEntry(text.c_str());
        case kUnknownSetting:
            break;
    }
    return false;
}

// Only the device wait list can grow this way; every other key returns false.
bool CRegisterTranslatorConfig::AddValue(const char* key, const char* value)
{
    return LookupSettingKey(key) == kDevWaitKey && AddDevWaitEntry(value);
}

bool CRegisterTranslatorConfig::DeleteValues(const char* key, const char* /*value*/)
{
    if (LookupSettingKey(key) != kDevWaitKey) return false;
    dev_wait_list.clear();
    return true;
}

// With a null buffer the result is the text's length without its NUL, so the caller can size the
// buffer. Otherwise the text is copied, and -1 means there is no text or the buffer is too small.
// The index matters only for the two wait lists.
std::int32_t CRegisterTranslatorConfig::GetValueText(const char* key, char* buffer, std::int32_t size,
                                                     std::int32_t index) const
{
    std::string text;
    const auto entryText = [index](const std::vector<WaitEntry>& list) {
        return index >= 0 && static_cast<std::size_t>(index) < list.size() ? WaitEntryText(list[index]) : std::string();
    };
    switch (LookupSettingKey(key)) {
        case kSerialSpeedKey:
            text = std::to_string(static_cast<std::int32_t>(serial_speed));
            break;
        case kSendModeKey:
            text = std::to_string(static_cast<std::int32_t>(send_mode));
            break;
        case kSequentialKey:
            text = std::to_string(static_cast<std::int32_t>(sequential));
            break;
        case kDevWaitKey:
            text = entryText(dev_wait_list);
            // The line feed is added only to a real entry, so an index outside the list still
            // yields empty text and -1.
            if (!text.empty()) text += '\n';
            break;
        case kUsbWaitKey:
            text = std::to_string(static_cast<std::int32_t>(usb_wait_first)) + " " +
                   std::to_string(static_cast<std::int32_t>(usb_wait_second));
            break;
        case kVkrWaitKey:
            text = entryText(vkr_wait_list);
            break;
        case kUnknownSetting:
            break;
    }
    const auto length = static_cast<std::int32_t>(text.size());
    if (buffer == nullptr) return length;
    // The size must exceed the length by at least one for the NUL: "0150 0 3" has 8 characters and
    // needs 9 bytes.
    if (text.empty() || size <= length) return -1;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return length;
}

// For the wait lists this is the upper bound for the index passed to GetValueText; the other known
// settings hold a single value.
std::uint32_t CRegisterTranslatorConfig::GetValueCount(const char* key) const
{
    switch (LookupSettingKey(key)) {
        case kDevWaitKey:
            return static_cast<std::uint32_t>(dev_wait_list.size());
        case kVkrWaitKey:
            return static_cast<std::uint32_t>(vkr_wait_list.size());
        case kUnknownSetting:
            return 0;
        default:
            return 1;
    }
}

// The second output is required and the first optional. Neither is written when no entry matches.
bool CRegisterTranslatorConfig::FindVkrWait(std::uint32_t address, std::uint32_t* first, std::uint32_t* second) const
{
    if (second == nullptr || vkr_wait_list.empty()) return false;
    // VKR keys are address bits 8 to 23 moved down: address 0x015004 belongs to key 0x0150.
    const std::uint32_t group = (address >> 8) & 0xFFFF;
    for (const WaitEntry& entry : vkr_wait_list) {
        if (entry.key != group) continue;
        if (first) *first = entry.first;
        *second = entry.second;
        return true;
    }
    return false;
}

// The key is compared with the group unshifted. The send code passes addresses masked with
// 0xFFFF00, so a matching key ends in 00, such as 0x015000. The pointer returned is valid only
// until the list changes.
const WaitEntry* CRegisterTranslatorConfig::FindDevWait(std::uint32_t group) const
{
    for (const WaitEntry& entry : dev_wait_list) {
        if (entry.key == group) return &entry;
    }
    return nullptr;
}

}  // namespace reg
