/*
 * Turns what a test run left behind into text that tests can compare: the simulated bus's I2C
 * journal as one line per transaction, and the client library's log files as one string. Both only
 * read their source, so repeated calls give the same result until something new is recorded.
 */
#include "board_traces.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "tq/usb/sim_bus.h"

namespace vkr_test {

std::vector<std::string> I2cJournal(const std::string& boardPath)
{
    std::vector<std::string> lines;
    for (const auto& entry : tq::usb::sim_bus::instance().journal().of_kind(tq::usb::journal_kind::i2c, boardPath)) {
        char head[64];
        // A read of 255 bytes at 0x1000 from slave 0x10 becomes "read 10 00001000 255", while a
        // write lists its bytes in hex instead of a count.
        std::snprintf(head, sizeof head, "%s %02x %08x", entry.i2c_read ? "read" : "write", entry.slave,
                      entry.address);
        std::string line = head;
        if (entry.i2c_read) {
            line += " " + std::to_string(entry.data.size());
        } else {
            for (const auto byte : entry.data) {
                char hex[4];
                std::snprintf(hex, sizeof hex, " %02x", byte);
                line += hex;
            }
        }
        lines.push_back(line);
    }
    return lines;
}

void ClearI2cJournal()
{
    // Empties the journal for the whole bus, not just for one board.
    tq::usb::sim_bus::instance().journal().clear();
}

std::string ClientLogIn(const std::filesystem::path& workFolder)
{
    // log.txt, or log<n>.txt when the library runs as instance n.
    std::string text;
    std::error_code none;
    // With the error code, a missing output folder gives an empty loop and an empty text instead
    // of an exception.
    for (const auto& file : std::filesystem::directory_iterator(workFolder / "output", none)) {
        std::ifstream in(file.path(), std::ios::binary);
        text.append(std::istreambuf_iterator<char>(in), {});
    }
    return text;
}

}  // namespace vkr_test
