#pragma once

#include <string>
#include <string_view>
#include <vector>

// Line access shared by the register information, conf, ini and script
// readers.
namespace lynx {

// Reads a text file line by line, whole lines of any length, with the line
// end (LF or CR LF) stripped. Path texts may use either separator. Only a
// regular file opens: a folder, a FIFO or a file above
// `tq::win32::max_source_file_bytes` is refused at once, never waited on or
// read.
class TextLineReader
{
public:
    explicit TextLineReader(const std::string& path);

    bool IsOpen() const { return m_open; }
    bool Next(std::string& line);

private:
    std::string m_text;
    std::size_t m_position = 0;
    bool m_open = false;
};

// Everything before the first "//".
std::string_view CutComment(std::string_view line);

// A script or ini line made ready for splitting: the comment cut, then
// spaces, tabs and the ideographic spaces (0x81 0x40 and U+3000) removed.
// Empty when nothing is left, and such a line is skipped.
std::string PrepareLine(std::string_view line);

// The fields between the commas; a text without commas is one field.
std::vector<std::string> SplitFields(std::string_view line);

}  // namespace lynx
