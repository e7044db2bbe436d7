/*
 * Cuts icf header values into trimmed fields, finds "<keyword>=" numbers in them and copies text
 * into the fixed-size record fields. The trimming functions return views into the caller's text,
 * so their results live only as long as that text; SplitFields copies its pieces and has no such
 * tie.
 */
#include "IcfText.h"

#include <algorithm>
#include <cstring>

#include "tq/win32/numbers.h"

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

}  // namespace

std::string_view SkipLeadingBlanks(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    return text;
}

std::string_view TrimBlanks(std::string_view text)
{
    text = SkipLeadingBlanks(text);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

std::vector<std::string> SplitFields(std::string_view text, char separator)
{
    std::vector<std::string> fields;
    while (true) {
        const std::size_t end = text.find(separator);
        const std::string_view field = TrimBlanks(text.substr(0, end));
        if (!field.empty()) fields.emplace_back(field);
        if (end == std::string_view::npos) return fields;
        // Steps over the separator too; "a,,b" gives an empty middle piece, which is dropped
        // above.
        text.remove_prefix(end + 1);
    }
}

IcfStatus FindKeyValue(const std::vector<std::string>& fields, std::string_view keyword, std::int32_t* value)
{
    if (fields.empty() || keyword.empty() || value == nullptr) return icf_status::kBadArgument;
    // The '=' belongs to the key, so "w" does not match "width=3", nor does it match "w =3".
    const std::string key = std::string(keyword) + "=";
    for (const std::string& field : fields) {
        const std::size_t at = field.find(key);
        if (at == std::string::npos) continue;
        const std::string number(TrimBlanks(std::string_view(field).substr(at + key.size())));
        *value = tq::win32::strtol32(number.c_str(), nullptr, 0);
        return icf_status::kOk;
    }
    return icf_status::kOk;
}

bool IsSevenBitText(std::string_view text)
{
    // A plain char may be signed, and would then never compare as 0x80 or above.
    return std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

void CopyIcfText(char (&field)[kIcfTextSize], std::string_view text)
{
    // One byte stays free for the zero.
    const std::size_t length = std::min(text.size(), kIcfTextSize - 1);
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}
