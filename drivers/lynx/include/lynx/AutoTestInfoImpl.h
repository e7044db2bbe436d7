#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Finds the bring-up scripts of a board: every ".txt" file (any case) in the
// board's script folder and below it. Within a folder, entries go by name
// ignoring ASCII case, the scripts of sub-folders (depth first) before the
// folder's own; names beginning with "." are passed over.
class AutoTestInfoImpl
{
public:
    static constexpr std::uint32_t kNoLibraryPath = 0x10001;
    static constexpr std::uint32_t kNoFolder = 0x20004;
    static constexpr std::size_t kMaxPath = 255;

    // The scripts of `boardName` as native absolute paths: 0, or an error code.
    // No script at all is no error.
    std::uint32_t GetAutoTestList(std::vector<std::string>& paths, const std::string& boardName) const;

    // `<folder of the driver's library>/../../icfs/<boardName>/`, absolute and
    // lexically normal; empty when the library's folder is unknown.
    static std::string ScriptFolder(const std::string& boardName);

    // The scripts below `folder`, in listing order: 0, or the error of listing
    // `folder` itself.
    static std::uint32_t ListScripts(const std::string& folder, std::vector<std::string>& paths);
};
