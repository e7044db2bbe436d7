// The input is a .def file loaded into definition slot 0, sent sequentially
// and grouped, then read back, against a simulated board that fails every
// seventh I2C transaction. Questions are answered Yes so that every path
// runs; waits pass on a fast project clock.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "RegisterTranslator/RegisterTranslatorHolder.h"
#include "RegisterTranslator/SimBoardAccess.h"
#include "tq/clock.h"
#include "tq/fuzzed_path.h"
#include "tq/temp_folder.h"
#include "tq/usb/sim_bus.h"

namespace {

class AnsweringYes final : public reg::IRegisterTranslator::IObserver
{
public:
    void OnProgress(std::uint64_t, std::uint64_t) override {}
    void OnWritten(std::uint32_t, const std::uint8_t*, std::uint32_t) override {}
    std::int32_t OnMessage(std::int32_t, const char*, std::uint32_t) override { return 6; }
};

// Every seventh transaction from now, as far as one input can reach.
void FailEverySeventh(sim::vkr_board& board)
{
    board.clear_i2c_faults();
    for (std::uint64_t k = 7; k <= 7 * 512; k += 7) board.add_i2c_fault(sim::i2c_fault::kth_transaction(k));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const tq::testing::temp_folder folder("fuzz_translator_send");
    static const bool quiet = [] {
        // Fast enough that the longest wait line (2^31 ms) passes in a fraction of
        // a second, slow enough that project time stays within 64-bit
        // nanoseconds for a quarter of an hour of fuzzing.
        tq::clock::set_scale(1e-7);
        tq::usb::sim_bus::instance().journal().set_enabled(false);
        return true;
    }();
    static reg::testing::PluggedSimBoard plugged = reg::testing::PlugSimBoard(kVkr610Variant);
    (void)quiet;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto path = folder / "fuzzed.def";
    if (!tq::testing::place(path, tq::testing::asked_kind(bytes), bytes)) return 0;

    FailEverySeventh(*plugged.board);
    CRegisterTranslator holder(plugged.access.get(), kVkr610Variant);
    holder.m_translator = new reg::CRegisterTranslator(holder.m_transport, holder.m_adjuster);
    AnsweringYes observer;
    holder.m_translator->SetObserver(&observer);
    if (!holder.m_translator->LoadDefinition(path.c_str(), reg::kDefinitionTable, 0)) return 0;
    holder.m_translator->SendDefinition(0);
    holder.m_translator->SetSetting("seaquential", "set", "0");
    holder.m_translator->SendDefinition(0);
    holder.m_translator->ReadDefinition(0);
    return 0;
}
