/*
 * Loads a whole text file into memory and hands it out line by line, with helpers that turn one
 * line into fields. The reader's state is the text and a position that only moves forward.
 * CutComment drops a trailing comment, PrepareLine calls it and then strips blanks, and
 * SplitFields cuts at commas.
 */
#include "lynx/TextLines.h"

#include "tq/win32/regular_file.h"

#include <algorithm>
#include <new>

namespace lynx {

TextLineReader::TextLineReader(const std::string& path)
{
    // Memory that runs out while the file is read leaves it unopened.
    try {
        m_open = tq::win32::read_regular_file(path, m_text, tq::win32::max_source_file_bytes) == tq::win32::file_read::ok;
    } catch (const std::bad_alloc&) {
        m_text.clear();
    }
}

bool TextLineReader::Next(std::string& line)
{
    if (m_position >= m_text.size()) {
        return false;
    }
    const std::size_t end = std::min(m_text.find('\n', m_position), m_text.size());
    line.assign(m_text, m_position, end - m_position);
    // Steps past the newline. For "a\r\nb" the first call ends at 2 and leaves position 3, the
    // second ends at 4 and leaves 5, which is past the size and ends the reading.
    m_position = end + 1;
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return true;
}

std::string_view CutComment(std::string_view line)
{
    return line.substr(0, line.find("//"));
}

std::string PrepareLine(std::string_view line)
{
    static constexpr std::string_view kIdeographicSpaces[] = {"\x81\x40", "\xE3\x80\x80"};
    const std::string_view text = CutComment(line);
    std::string prepared;
    prepared.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == ' ' || text[i] == '\t') {
            ++i;
            continue;
        }
        bool removed = false;
        for (std::string_view space : kIdeographicSpaces) {
            // Near the end of the text substr returns fewer bytes, so a cut-off sequence does not
            // match and is kept.
            if (text.substr(i, space.size()) == space) {
                i += space.size();
                removed = true;
                break;
            }
        }
        if (!removed) {
            prepared += text[i++];
        }
    }
    return prepared;
}

// "a,,b" gives "a", "" and "b"; an empty line still gives one empty field.
std::vector<std::string> SplitFields(std::string_view line)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t comma = line.find(','); comma != std::string_view::npos; comma = line.find(',', start)) {
        fields.emplace_back(line.substr(start, comma - start));
        start = comma + 1;
    }
    fields.emplace_back(line.substr(start));
    return fields;
}

}  // namespace lynx
