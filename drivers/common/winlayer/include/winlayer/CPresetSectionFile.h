#pragma once

#include <array>
#include <memory>
#include <string>

#include "winlayer/CStdioFile.h"

// Lists the preset sections of a grab settings file: the names between "["
// and "]" of 1 to 32 characters, "LastTimeSettings" left out.
class CPresetSectionFile
{
public:
    static constexpr int kMaxPath = 259;
    static constexpr int kMaxNames = 256;
    static constexpr int kMaxNameLength = 63;
    static constexpr int kMaxCountedLength = 32;

    CPresetSectionFile() = default;
    explicit CPresetSectionFile(const char* path);

    void SetPath(const char* path) { m_path = path != nullptr ? path : ""; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    // Reads the names anew and gives their count: 0 when disabled (nothing
    // changes then), when the path is longer than kMaxPath or when the file
    // cannot be opened.
    int ReadSectionNames();
    void Close();

    int GetCount() const { return m_count; }
    // Name `index` (empty outside 0..GetCount() - 1).
    std::string GetName(int index) const;

private:
    std::string m_path;
    std::array<std::string, kMaxNames> m_names;
    int m_count = 0;
    bool m_enabled = true;
    std::unique_ptr<CStdioFile> m_stream;
};
