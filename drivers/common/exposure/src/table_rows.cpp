#include "exposure/table_rows.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace exposure {
namespace {

// A packed row: one byte with the count of numbers (bits 0-1), the count of
// register values (bits 2-6) and whether a text follows (bit 7); the numbers;
// the register values; the text's length and bytes.
constexpr unsigned kRegisterShift = 2;
constexpr unsigned kNumberMask = 0x03;
constexpr unsigned kRegisterMask = 0x1F;
constexpr unsigned kHasText = 0x80;

template <typename Value>
Value ReadAt(const std::string& packed, std::size_t& at)
{
    Value value;
    std::memcpy(&value, packed.data() + at, sizeof value);
    at += sizeof value;
    return value;
}

template <typename Value>
char* WriteAt(char* at, const Value& value)
{
    std::memcpy(at, &value, sizeof value);
    return at + sizeof value;
}

}  // namespace

TableRow TableRows::operator[](std::size_t index) const
{
    std::size_t at = starts_[index];
    const auto header = static_cast<unsigned char>(packed_[at++]);
    TableRow row;
    for (unsigned n = 0; n < (header & kNumberMask); ++n) {
        row.column[n] = ReadAt<double>(packed_, at);
    }
    for (unsigned k = 0; k < ((header >> kRegisterShift) & kRegisterMask); ++k) {
        row.registerValue[k] = ReadAt<std::uint32_t>(packed_, at);
    }
    if ((header & kHasText) != 0) {
        const auto length = ReadAt<std::uint32_t>(packed_, at);
        row.text.assign(packed_, at, length);
    }
    return row;
}

double TableRows::Column(std::size_t index, int column) const
{
    std::size_t at = starts_[index];
    const auto numbers = static_cast<unsigned char>(packed_[at++]) & kNumberMask;
    if (static_cast<unsigned>(column) >= numbers) {
        return 0.0;
    }
    at += static_cast<std::size_t>(column) * sizeof(double);
    return ReadAt<double>(packed_, at);
}

void TableRows::clear()
{
    // Gives the room back too: the next table may be far smaller.
    std::vector<std::uint32_t>().swap(starts_);
    std::string().swap(packed_);
}

std::size_t TableRows::RowBytes(std::size_t numbers, std::size_t textBytes, std::size_t registers)
{
    const std::size_t text = textBytes == 0 ? 0 : sizeof(std::uint32_t) + textBytes;
    return 1 + numbers * sizeof(double) + registers * sizeof(std::uint32_t) + text;
}

void TableRows::reserve(std::size_t rows, std::size_t bytes)
{
    starts_.reserve(rows);
    packed_.reserve(bytes);
}

void TableRows::push_back(std::span<const double> numbers, std::string_view text,
                          std::span<const std::uint32_t> registers)
{
    // A start must fit its 32 bits; a table within the bound of the files
    // read takes far less.
    if (packed_.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw std::bad_alloc();
    }
    numbers = numbers.first(std::min(numbers.size(), kMaxValueColumns));
    registers = registers.first(std::min(registers.size(), std::size_t{kMaxRegisterEntries}));
    starts_.push_back(static_cast<std::uint32_t>(packed_.size()));
    // Made whole beside the rows and appended at once: the header, the
    // numbers, the register values and the text's length.
    char row[1 + kMaxValueColumns * sizeof(double) + (kMaxRegisterEntries + 1) * sizeof(std::uint32_t)];
    char* at = row;
    *at++ = static_cast<char>(numbers.size() | registers.size() << kRegisterShift | (text.empty() ? 0u : kHasText));
    for (const double number : numbers) {
        at = WriteAt(at, number);
    }
    for (const std::uint32_t value : registers) {
        at = WriteAt(at, value);
    }
    if (!text.empty()) {
        at = WriteAt(at, static_cast<std::uint32_t>(text.size()));
    }
    packed_.append(row, static_cast<std::size_t>(at - row));
    packed_.append(text);
}

}  // namespace exposure
