#include "frame_check.h"

#include <cstring>

namespace {

constexpr int kHeaderBytes = 12;
constexpr int kFrameOverheadBytes = 28;

std::uint16_t Pixel(const std::uint8_t* bytes, std::size_t index)
{
    std::uint16_t value = 0;
    std::memcpy(&value, bytes + 2 * index, sizeof(value));
    return value;
}

// Every row holds consecutive pattern values.
std::string CheckRows(const std::uint8_t* pixels, int width, int height)
{
    for (int y = 0; y < height; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * width;
        const std::uint16_t first = Pixel(pixels, row);
        for (int x = 1; x < width; ++x) {
            if (Pixel(pixels, row + x) != static_cast<std::uint16_t>(first + x)) {
                return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") breaks the pattern";
            }
        }
    }
    return {};
}

}  // namespace

std::string FrameCheck::Check(const openni::VideoFrameRef& frame)
{
    const int width = frame.getWidth();
    const int height = frame.getHeight();
    const auto* data = static_cast<const std::uint8_t*>(frame.getData());
    if (frame.getStrideInBytes() != 2 * width) return "stride " + std::to_string(frame.getStrideInBytes());
    if (frame.getFrameIndex() <= lastIndex) return "frame index " + std::to_string(frame.getFrameIndex()) + " not increasing";
    if (lastIndex >= 0) skippedIndexes += frame.getFrameIndex() - lastIndex - 1;
    lastIndex = frame.getFrameIndex();
    ++frames;
    bytes += frame.getDataSize();
    if (mode == 2) {
        // The board's own buffer: header, pixels of board frame f, footer.
        if (frame.getDataSize() < 2 * width * height + kFrameOverheadBytes) {
            return "data size " + std::to_string(frame.getDataSize());
        }
        std::uint32_t number = 0;
        std::memcpy(&number, data + 8, sizeof(number));
        if (Pixel(data + kHeaderBytes, 0) != static_cast<std::uint16_t>(number)) return "first pixel is not the frame's";
        return CheckRows(data + kHeaderBytes, width, height);
    }
    if (frame.getDataSize() < 2 * width * height) return "data size " + std::to_string(frame.getDataSize());
    return CheckRows(data, width, height);
}
