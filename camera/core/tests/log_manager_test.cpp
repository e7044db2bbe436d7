/*
 * Drives the shared log_manager and the free log functions and reads back what reaches a
 * log_capture. The fixture puts the manager into its default state around each of its tests,
 * because level, selected logger and attached sinks outlive a test. On that base the tests check
 * which levels pass, that a switch of loggers carries the level along, that arguments are
 * formatted only when needed, how a line looks on standard output, and that a throwing sink does
 * not disturb the caller.
 */
#include "tessera/log_manager.h"
#include "tessera/testing/log_capture.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>

#include <mutex>
#include <stdexcept>

namespace {

// Counts how often the logger formats it.
struct counted {
    // Static because the formatter sees only a const object; a test has to set it to zero before
    // it counts.
    static inline int formatted = 0;
};

}  // namespace

// A specialization of fmt::formatter cannot stand in an unnamed namespace, hence the gap between
// the two. Inheriting from the string_view formatter supplies the parsing of the braces.
template <>
struct fmt::formatter<counted> : fmt::formatter<std::string_view> {
    auto format(const counted&, fmt::format_context& context) const
    {
        ++counted::formatted;
        return fmt::formatter<std::string_view>::format("counted", context);
    }
};

namespace {

using spdlog::level::level_enum;
using tessera::log_manager;
using tessera::testing::captured_message;
using tessera::testing::log_capture;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Every test starts from the library's defaults: primary logger, info level.
class log_manager_test : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    // Resetting afterwards as well keeps a test's last level or logger from leaking into tests
    // outside this fixture.
    void TearDown() override { reset(); }

    static void reset()
    {
        log_manager::instance().select_logger(true);
        log_manager::instance().set_level(spdlog::level::info);
    }

    static void log_each_level()
    {
        tessera::log_debug("d");
        tessera::log_info("i");
        tessera::log_warning("w");
        tessera::log_error("e");
    }

    // Clears the capture first, so the result holds just the lines of these four calls, in order,
    // however much the test logged before.
    std::vector<std::string> logged_each_level()
    {
        capture.clear();
        log_each_level();
        return capture.texts();
    }

    log_capture capture;
};

TEST_F(log_manager_test, new_manager_logs_info_and_above)
{
    // The level is read from a fresh manager, since the shared one was already set to info by the
    // fixture.
    EXPECT_EQ(log_manager().level(), spdlog::level::info);
    EXPECT_THAT(logged_each_level(), ElementsAre("i", "w", "e"));
    EXPECT_THAT(capture.messages(),
                ElementsAre(captured_message{spdlog::level::info, "i"}, captured_message{spdlog::level::warn, "w"},
                            captured_message{spdlog::level::err, "e"}));
}

TEST_F(log_manager_test, level_property_enables_debug_only_for_one)
{
    struct row {
        int value;
        level_enum level;
        std::vector<std::string> shown;
    };
    // Only 1 turns debug on. The other values tested give warn, not the info level a new manager
    // starts with, so setting the property to 0 also hides info lines.
    const std::vector<row> table{
        {1, spdlog::level::debug, {"d", "i", "w", "e"}},
        {0, spdlog::level::warn, {"w", "e"}},
        {2, spdlog::level::warn, {"w", "e"}},
        {-1, spdlog::level::warn, {"w", "e"}},
    };
    for (const auto& [value, level, shown] : table) {
        log_manager::instance().set_level_from_property(value);
        EXPECT_EQ(log_manager::instance().level(), level) << "value " << value;
        EXPECT_EQ(logged_each_level(), shown) << "value " << value;
    }
}

TEST_F(log_manager_test, switching_loggers_keeps_the_level)
{
    auto& manager = log_manager::instance();
    auto* const primary = manager.logger();
    manager.set_level_from_property(1);

    manager.select_logger(false);
    auto* const secondary = manager.logger();
    EXPECT_NE(secondary, primary);
    EXPECT_EQ(secondary->name(), "rangescope");
    EXPECT_EQ(manager.level(), spdlog::level::debug);
    EXPECT_THAT(logged_each_level(), ElementsAre("d", "i", "w", "e"));

    // The level changes while the secondary logger is selected and must still hold once the
    // primary is back.
    manager.set_level_from_property(0);
    manager.select_logger(true);
    EXPECT_EQ(manager.logger(), primary);
    EXPECT_EQ(manager.level(), spdlog::level::warn);
    EXPECT_THAT(logged_each_level(), ElementsAre("w", "e"));

    manager.select_logger(false);
    EXPECT_EQ(manager.logger(), secondary) << "the secondary logger is made once and reused";
}

TEST_F(log_manager_test, shutdown_level_hides_info_until_the_property_is_set_again)
{
    log_manager::instance().set_level(spdlog::level::warn);
    EXPECT_THAT(logged_each_level(), ElementsAre("w", "e"));
    log_manager::instance().set_level_from_property(1);
    EXPECT_THAT(logged_each_level(), ElementsAre("d", "i", "w", "e"));
}

TEST_F(log_manager_test, arguments_are_formatted_only_when_the_level_is_enabled)
{
    counted::formatted = 0;
    tessera::log_debug("[Move] {}", counted{});
    EXPECT_EQ(counted::formatted, 0);
    EXPECT_THAT(capture.messages(), IsEmpty());

    // 0xabc padded to eight lower-case hex digits gives 00000abc, and 0xbeef in upper case gives
    // BEEF.
    tessera::log_info("[Move] {} {:08x} {:04X}", counted{}, 0xabcu, 0xbeefu);
    EXPECT_EQ(counted::formatted, 1);
    EXPECT_THAT(capture.texts(), ElementsAre("[Move] counted 00000abc BEEF"));
}

TEST_F(log_manager_test, log_error_writes_the_text_verbatim)
{
    // The member function takes a finished text, not a format string, so braces and percent signs
    // come through unchanged.
    log_manager::instance().log_error("failed {} at 100%");
    EXPECT_THAT(capture.messages(), ElementsAre(captured_message{spdlog::level::err, "failed {} at 100%"}));
}

TEST_F(log_manager_test, lines_use_the_default_layout_on_standard_output)
{
    ::testing::internal::CaptureStdout();
    tessera::log_info("[tq720library] value {}", 42);
    const auto out = ::testing::internal::GetCapturedStdout();
    // The pattern has to match the whole output. The line break inside the raw string belongs to
    // it and stands for the newline that ends the log line.
    EXPECT_THAT(out, ::testing::MatchesRegex(R"(\[[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}\] )"
                                             R"(\[rangescope\] \[info\] \[tq720library\] value 42
)"));
}

// Throws on every line it is given; the base class does the locking and calls sink_it_.
class failing_sink final : public spdlog::sinks::base_sink<std::mutex> {
protected:
    void sink_it_(const spdlog::details::log_msg&) override { throw std::runtime_error("disk full"); }
    void flush_() override {}
};

TEST_F(log_manager_test, a_failing_sink_never_throws_into_the_caller)
{
    const auto sink = std::make_shared<failing_sink>();
    log_manager::instance().attach_sink(sink);
    ::testing::internal::CaptureStderr();
    // Standard error is captured meanwhile and thrown away, so a message about the failing sink
    // does not clutter the test output.
    EXPECT_NO_THROW(tessera::log_warning("w {}", 1));
    EXPECT_NO_THROW(log_manager::instance().log_error("e"));
    ::testing::internal::GetCapturedStderr();
    // The manager would otherwise keep the sink and go on calling it in later tests.
    log_manager::instance().detach_sink(sink);
    EXPECT_THAT(capture.texts(), ElementsAre("w 1", "e")) << "the other sinks still get the line";
}

}  // namespace
