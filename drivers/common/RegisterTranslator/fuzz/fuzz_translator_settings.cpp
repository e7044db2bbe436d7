// The input is a translator settings file (or, by its first byte, a folder
// or a FIFO of that name: tq/fuzzed_path.h): Load, then every key's "get"
// and "num", each text within its reported length.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "RegisterTranslator/RegisterTranslatorConfig.h"
#include "tq/fuzzed_path.h"
#include "tq/temp_folder.h"

namespace {

#define Check(condition) \
    ((condition) ? static_cast<void>(0) : (std::fprintf(stderr, "broken: %s\n", #condition), std::abort()))

constexpr const char* kKeys[] = {"serial_spped", "send_mode", "seaquential", "dev_wait", "usb_wait", "vkr_wait", "x"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const tq::testing::temp_folder folder("fuzz_translator_settings");
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto path = folder / "settings.ini";
    if (!tq::testing::place(path, tq::testing::asked_kind(bytes), bytes)) return 0;
    reg::CRegisterTranslatorConfig config;
    config.Load(path.c_str());
    for (const char* key : kKeys) {
        const std::uint32_t count = config.GetValueCount(key);
        for (std::uint32_t index = 0; index <= count; ++index) {
            const std::int32_t length = config.GetValueText(key, nullptr, 0, static_cast<std::int32_t>(index));
            Check(length >= 0);
            std::vector<char> buffer(static_cast<std::size_t>(length) + 1, '\x7F');
            const std::int32_t copied = config.GetValueText(
                key, buffer.data(), static_cast<std::int32_t>(buffer.size()), static_cast<std::int32_t>(index));
            Check(copied == (length == 0 ? -1 : length));
            if (copied > 0) Check(std::strlen(buffer.data()) == static_cast<std::size_t>(length));
        }
    }
    return 0;
}
