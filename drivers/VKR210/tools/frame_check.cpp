/*
 * Compares received frames with a counting test pattern and keeps running totals across the calls.
 * Each call first checks stride and frame index, then updates the totals, and only then looks at
 * the pixels, so a frame with bad pixels is still counted. The pattern's start value comes from
 * the header in mode 2 and from the first pixel otherwise. Because the last index is remembered,
 * one object serves one run of a stream.
 */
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

// `images` pattern images of width x (height / images) pixels one below the
// other, each starting at `first`.
std::string CheckImages(const std::uint8_t* pixels, int width, int height, int images, std::uint16_t first)
{
    // The test for images < 1 comes first so that the remainder is never taken by zero.
    if (images < 1 || height % images != 0) {
        return std::to_string(height) + " rows do not hold " + std::to_string(images) + " images";
    }
    // With 640 x 480 and 2 images this is 640 * 240 = 153600 pixels, so image 1 starts at byte
    // 307200.
    const std::size_t imagePixels = static_cast<std::size_t>(width) * (height / images);
    for (int image = 0; image < images; ++image) {
        const std::uint8_t* start = pixels + 2 * imagePixels * image;
        for (std::size_t i = 0; i < imagePixels; ++i) {
            // The cast wraps the count at 65536: with first = 65535, pixel 1 is expected to be 0.
            const auto expected = static_cast<std::uint16_t>(first + i);
            if (Pixel(start, i) != expected) {
                return "image " + std::to_string(image) + " pixel (" + std::to_string(i % width) + ", " +
                       std::to_string(i / width) + ") is " + std::to_string(Pixel(start, i)) + ", not " +
                       std::to_string(expected);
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
    // Index 7 after index 4 adds 2. The first frame adds nothing, whatever its index, since there
    // is none before it.
    if (lastIndex >= 0) skippedIndexes += frame.getFrameIndex() - lastIndex - 1;
    lastIndex = frame.getFrameIndex();
    ++frames;
    bytes += frame.getDataSize();
    if (mode == 2) {
        // The board's own buffer: header, pixels of board frame f, footer.
        if (frame.getDataSize() < 2 * width * height + kFrameOverheadBytes) {
            return "data size " + std::to_string(frame.getDataSize());
        }
        // The number is 32 bits wide, but the pattern uses its low 16 only: board frame 65537
        // starts at 1.
        std::uint32_t number = 0;
        std::memcpy(&number, data + 8, sizeof(number));
        return CheckImages(data + kHeaderBytes, width, height, 1, static_cast<std::uint16_t>(number));
    }
    if (frame.getDataSize() < 2 * width * height) return "data size " + std::to_string(frame.getDataSize());
    // Without a header the frame's first pixel tells its board frame.
    std::string fault = CheckImages(data, width, height, images, Pixel(data, 0));
    // Tells a wrong layout from damaged pixels. In an unsorted 640 x 480 frame with 2 images
    // expected, image 1 starts 153600 mod 65536 = 22528 too high, yet the whole frame passes as a
    // single image.
    if (!fault.empty() && images > 1 && CheckImages(data, width, height, 1, Pixel(data, 0)).empty()) {
        fault += " (the frame is the pattern unsorted: the board does not send the lines the layout icf"
                 " describes, as the simulated board TQ_SIM=vkr210:lines does)";
    }
    return fault;
}
