#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vkr_test {

// The I2C transactions of the board at `boardPath` since the last
// ClearI2cJournal, one line each: "write <slave> <address> <bytes>" or
// "read <slave> <address> <count>" (count 0 when not acknowledged).
std::vector<std::string> I2cJournal(const std::string& boardPath);
void ClearI2cJournal();

// The client library's log files (output/log*.txt) under the working
// folder it ran in, one after the other.
std::string ClientLogIn(const std::filesystem::path& workFolder);

}  // namespace vkr_test
