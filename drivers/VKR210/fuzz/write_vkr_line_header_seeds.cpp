// Writes the seeds of fuzz_vkr_line_header into the folder given: frames of
// the simulated board's line layout (one to three channels, with and
// without packet framing, header kinds 0 and 1) with the parameters each
// receive mode uses.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "sim/vkr_line_layout.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <seed folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    std::vector<std::uint16_t> pixels(24 * 5);
    // The 120 values start just below 0x1000, so from the 17th pixel on they have a bit above the
    // low twelve, which the 0x0FFF mask of the two-channel seeds clears.
    std::iota(pixels.begin(), pixels.end(), std::uint16_t{0x0FF0});
    int written = 0;
    for (int channels = 1; channels <= 3; ++channels) {
        for (const bool framed : {false, true}) {
            for (const int kind : {0, 1}) {
                // Every channel carries the same picture, 24 pixels wide.
                const std::vector<sim::line_channel> laid(channels, sim::line_channel{pixels, 24});
                LineHeaderFuzzInput input;
                input.words = sim::lay_out_lines(laid, 0x00010002, {framed, kind}).words;
                input.maxChannels = 256;
                input.stripHeader = true;
                input.stripFraming = framed;
                input.headerKind = kind;
                // The shift grows with the channel count: 0, 1, then 2.
                input.offsetX = channels - 1;
                input.offsetY = framed ? 1 : 0;
                input.mask = channels == 2 ? 0x0FFF : 0xFFFF;
                // The output is wider than a 24-pixel line and has eight rows per channel for five
                // lines of pixels, which leaves room for the offsets.
                input.outWidth = 24 + 6;
                input.outHeight = channels * 8;
                // All values lie below the moduli Read applies (256 under 300, sizes under 512),
                // so they come back unchanged.
                const auto bytes = input.Bytes();
                const auto name =
                    "layout_" + std::to_string(channels) + (framed ? "_framed" : "") + "_kind" + std::to_string(kind);
                // The name holds all three loop values, as in layout_2_framed_kind1, so no seed
                // overwrites another.
                std::ofstream(folder / name, std::ios::binary)
                    .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
                ++written;
            }
        }
    }
    return written > 0 ? 0 : 1;
}
