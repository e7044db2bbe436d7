/*
 * Carries out table-driven macro cases against a simulated board. Check plugs the board a case
 * asks for, runs the macro and compares the error list and the board's journal with the case.
 * PlugBoard empties the journal after the adjust data is read, so what Check sees there comes from
 * the run.
 */
#include "KiteMacroCases.h"

#include <algorithm>

void KiteBoardMacroTest::PlugBoard(std::uint8_t kind, std::array<std::uint8_t, 4> rtl)
{
    sim::kite_board_options options;
    options.kind = kind;
    options.rtl = rtl;
    Plug(options);
    ASSERT_TRUE(module.ReadKITEAdjustData());
    board->clear_events();
}

void KiteBoardMacroTest::Check(const KiteMacroCase& c)
{
    PlugBoard(c.kind, c.rtl);
    const std::vector<std::string> errors = Run(c.macro, c.initialise);
    if (c.error.empty()) {
        EXPECT_THAT(errors, testing::IsEmpty());
    } else {
        EXPECT_THAT(errors, testing::Contains(testing::HasSubstr(c.error)));
    }
    const std::vector<sim::kite_record> sent = board->records();
    auto from = sent.begin();
    for (const sim::kite_record& expected : c.records) {
        // Searching on from the last match keeps the order: with A, B expected, a journal of A, X,
        // B passes and B, A fails.
        from = std::find(from, sent.end(), expected);
        ASSERT_NE(from, sent.end()) << "record 0x" << std::hex << int{expected.command} << " missing or out of order";
        ++from;
    }
    for (std::uint8_t command : c.absent) EXPECT_THAT(RecordsOf(sent, {command}), testing::IsEmpty());
}

std::string CaseName(const testing::TestParamInfo<KiteMacroCase>& info)
{
    return info.param.name;
}

std::vector<sim::kite_record> RecordsOf(const std::vector<sim::kite_record>& all,
                                        std::initializer_list<std::uint8_t> commands)
{
    std::vector<sim::kite_record> found;
    for (const sim::kite_record& r : all) {
        if (std::find(commands.begin(), commands.end(), r.command) != commands.end()) found.push_back(r);
    }
    return found;
}
