/*
 * Gives the translator tests a simulated board, a translator wired to it and a recorder for what
 * the translator reports. SetUp plugs the board, builds the holder over its access object, puts
 * the translator into the holder and marks the journal. Tests then act through the accessors and
 * compare Journal() with lines made by I2c(). The bus is a single shared instance, so TearDown has
 * to empty it before the next test.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "RegisterTranslator/RegisterTranslatorHolder.h"
#include "RegisterTranslator/SimBoardAccess.h"
#include "source_paths.h"
#include "tq/clock.h"
#include "tq/usb/sim_bus.h"

namespace reg::testing {

// What the translator tells its user.
class Recorder final : public IRegisterTranslator::IObserver
{
public:
    struct Message
    {
        std::int32_t kind;
        std::string text;
        std::uint32_t style;
    };

    void OnProgress(std::uint64_t total, std::uint64_t done) override { progress.emplace_back(total, done); }
    void OnWritten(std::uint32_t start, const std::uint8_t* bytes, std::uint32_t count) override
    {
        // Copies the bytes, so a test can look at them after the caller's buffer has been reused.
        written.push_back({start, std::vector<std::uint8_t>(bytes, bytes + count)});
    }
    std::int32_t OnMessage(std::int32_t kind, const char* text, std::uint32_t style) override
    {
        messages.push_back({kind, text, style});
        return answer;
    }

    // The reply to every OnMessage call; a test sets it before the call that asks.
    std::int32_t answer = 0;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> written;
    std::vector<Message> messages;
};

// gtest needs a distinct name for each parameter. Everything but the VKR610 slave is called
// VKR210, so a further variant needs a branch of its own here.
inline std::string VariantName(const ::testing::TestParamInfo<VkrBoardVariant>& info)
{
    return info.param.boardSlave == kVkr610Variant.boardSlave ? "VKR610" : "VKR210";
}

// A translator built as a driver builds it, over a freshly plugged
// simulated board of the variant.
class TranslatorTest : public ::testing::TestWithParam<VkrBoardVariant>
{
protected:
    void SetUp() override
    {
        m_plugged = PlugSimBoard(GetParam());
        m_holder = std::make_unique<::CRegisterTranslator>(m_plugged.access.get(), GetParam());
        // Two classes share this name: the global one is the holder, the one created here is the
        // translator. It takes the transport and adjuster from the holder, which therefore has to
        // exist first.
        m_holder->m_translator = new CRegisterTranslator(m_holder->m_transport, m_holder->m_adjuster);
        Translator().SetObserver(&recorder);
        // Leaves whatever the setup put in the journal out of the test's view.
        MarkJournal();
    }
    void TearDown() override
    {
        // The holder was given a plain pointer to the board access, so it goes while the board is
        // still plugged.
        m_holder.reset();
        Bus().unplug_all();
        Bus().journal().clear();
    }

    static tq::usb::sim_bus& Bus() { return tq::usb::sim_bus::instance(); }
    CRegisterTranslator& Translator() { return *m_holder->m_translator; }
    CPRICtrlCom& Transport() { return *m_holder->m_transport; }
    CVoltageUnitAdjuster& Adjuster() { return *m_holder->m_adjuster; }
    SimBoardAccess& Access() { return *m_plugged.access; }
    sim::vkr_board& Board() { return *m_plugged.board; }
    std::uint32_t Slave() const { return GetParam().boardSlave; }

    void MarkJournal() { m_mark = Bus().journal().last_sequence(); }
    // Journal lines since the mark, without the board's path.
    std::vector<std::string> Journal() const
    {
        std::vector<std::string> lines;
        // Each entry is a copy, so clearing its device path leaves the journal itself unchanged.
        for (auto entry : Bus().journal().entries_after(m_mark)) {
            entry.device.clear();
            lines.push_back(tq::usb::to_text(entry));
        }
        return lines;
    }
    std::vector<tq::usb::journal_entry> JournalEntries() const { return Bus().journal().entries_after(m_mark); }
    // "i2c write|read <slave> <address> 0 <bytes>" of the board slave.
    std::string I2c(const char* direction, std::uint32_t address, const char* bytes, std::uint32_t result = 0) const
    {
        char line[160];
        // The blank before the bytes appears only when there are bytes, so a failed read with
        // result 1 ends in "1" without a trailing blank.
        std::snprintf(line, sizeof line, "i2c %s %02x %08x %u%s%s", direction, Slave(), address, result,
                      *bytes ? " " : "", bytes);
        return line;
    }

    static std::string Fixture(const char* name) { return std::string(REGISTER_TRANSLATOR_FIXTURES) + "/" + name; }
    bool Load(const char* name, std::int32_t slot = 0)
    {
        return Translator().LoadDefinition(Fixture(name).c_str(), kDefinitionTable, slot);
    }
    // The slot must be in the table: GetDefinition returns null for others, and the result is
    // dereferenced here.
    IRegisterItemList& Definition(std::int32_t slot = 0) { return *Translator().GetDefinition(0, slot); }

    Recorder recorder;
    // One second of project time passes in about a millisecond, so waits and poll timeouts hardly
    // slow the tests.
    tq::clock::scoped_scale m_fastClock{0.001};

private:
    PluggedSimBoard m_plugged;
    std::unique_ptr<::CRegisterTranslator> m_holder;
    std::uint64_t m_mark = 0;
};

// A TEST_P suite has no tests to run until it is instantiated, so each test file ends with this.
#define REGISTER_TRANSLATOR_VARIANTS(suite) \
    INSTANTIATE_TEST_SUITE_P(Variants, suite, ::testing::Values(kVkr210Variant, kVkr610Variant), VariantName)

}  // namespace reg::testing
