/*
 * Queries the file status through the error-code overload, so a failed query answers false like a
 * missing name.
 */
#include "panel/ExistingFile.h"

#include <filesystem>
#include <system_error>

#include "tq/win32/path_text.h"

bool IsExistingFile(std::string_view path)
{
    std::error_code error;
    const auto status = std::filesystem::status(tq::win32::native_path(path), error);
    return !error && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}
