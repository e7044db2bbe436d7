// The input becomes a file (or, by its first byte, a folder or a FIFO of
// that name: tq/fuzzed_path.h), read to its end with CStdioFile::ReadString
// and then listed with CPresetSectionFile::ReadSectionNames.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tq/fuzzed_path.h"
#include "tq/temp_folder.h"
#include "winlayer/CPresetSectionFile.h"
#include "winlayer/CStdioFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const tq::testing::temp_folder folder("fuzz_text_file");
    const auto path = folder / "input file.ini";
    tq::testing::place(path, tq::testing::asked_kind(input), input);

    CStdioFile file;
    std::size_t total = 0;
    if (file.Open(path.c_str(), CFile::modeRead)) {
        CString line;
        while (file.ReadString(line)) total += static_cast<std::size_t>(line.GetLength()) + 1;
        // Nothing is invented: the lines never hold more than the file.
        if (total > size + 1) std::abort();
    }

    CPresetSectionFile presets(path.c_str());
    const int count = presets.ReadSectionNames();
    if (count < 0 || count > CPresetSectionFile::kMaxNames) std::abort();
    for (int i = 0; i < count; ++i) {
        const std::string name = presets.GetName(i);
        if (name.empty() || name.size() > CPresetSectionFile::kMaxCountedLength) std::abort();
    }
    return 0;
}
