#pragma once

#include <string>

// Appends the bytes of the regular file that the path text (either
// separator) names. False for anything else: a missing path, a folder, a
// FIFO or a device is refused at once, without waiting for a writer.
bool ReadRegularFile(const std::string& path, std::string& bytes);
