// The line-header parsing of the VKR210 driver on arbitrary frames: the
// channel check, the sorting into a guarded output and the frame number of
// the first line header, with the channel limit, strip switches, header
// kind, offsets, mask and output size taken from the input. The words sit in
// a buffer of exactly their size, so a read past them is a finding; a
// write past the output's outWidth x outHeight words aborts.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_input.h"
#include "grab/CGrab.h"
#include "grab/CLineHeader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto input = LineHeaderFuzzInput::Read(data, size);
    const auto words = std::make_unique<std::uint16_t[]>(input.words.size());
    std::copy(input.words.begin(), input.words.end(), words.get());
    const auto count = static_cast<std::int64_t>(input.words.size());

    CLineHeader header;
    const int headerSize = input.headerKind == 1 ? 16 : 32;
    const int alignment = input.headerKind == 1 ? 128 : 256;
    const int channels = header.CheckChannelRange(input.maxChannels, input.stripHeader, input.stripFraming, headerSize,
                                                  alignment, count, words.get());
    if (channels < 0 || channels > std::min(input.maxChannels, 256)) std::abort();

    constexpr std::uint16_t kGuard = 0xA5C3;
    constexpr std::size_t kGuardWords = 64;
    const std::size_t outWords = std::size_t(input.outWidth) * std::size_t(input.outHeight);
    std::vector<std::uint16_t> out(outWords + kGuardWords, kGuard);
    header.SortLines(input.stripHeader, input.stripFraming, count, words.get(), input.offsetX, input.offsetY,
                     input.mask, input.outWidth, input.outHeight, out.data());
    if (std::any_of(out.begin() + std::ptrdiff_t(outWords), out.end(), [](std::uint16_t w) { return w != kGuard; })) {
        std::abort();
    }

    std::uint32_t number = 0;
    CGrab::ParseFrameHeader(header, count, words.get(), number);
    return 0;
}
