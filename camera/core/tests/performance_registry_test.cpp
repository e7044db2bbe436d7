/*
 * Checks the times, depths and order of the rows that performance_registry builds from nested
 * scopes. Most tests replace the clock with scripted_clock and queue exactly the readings the next
 * calls will take: one for register_thread, two each for opening and closing a scope. The first of
 * the two closing readings minus the second of the two opening ones is the raw duration. Where a
 * step reads the clock more often than scripted, the clock itself reports a failure.
 */
#include "tessera/performance_registry.h"
#include "tessera/performance_scope.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <thread>

namespace {

using tessera::performance_registry;
using tessera::performance_scope;
using tessera::report_row;
using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::IsEmpty;

std::uint32_t this_thread_id()
{
    return static_cast<std::uint32_t>(::gettid());
}

// A clock that answers the readings it was given, in order, so that every
// duration the registry computes is known exactly.
class scripted_clock {
public:
    // Appends, so a test can queue readings step by step, right before the calls that use them.
    void then(std::initializer_list<std::int64_t> readings) { readings_.insert(readings_.end(), readings); }
    std::int64_t read()
    {
        EXPECT_FALSE(readings_.empty()) << "the registry read the clock more often than scripted";
        // The expectation above does not stop the test, and front() on an empty deque is
        // undefined, so a zero is handed out.
        if (readings_.empty()) {
            return 0;
        }
        const auto reading = readings_.front();
        readings_.pop_front();
        return reading;
    }
    // Lets a test notice the opposite case, a registry that read the clock less often than
    // scripted.
    bool used_up() const { return readings_.empty(); }

private:
    std::deque<std::int64_t> readings_;
};

class performance_registry_test : public ::testing::Test {
protected:
    // Gives an empty list both for a thread the registry does not know and for one without
    // measured scopes; a test that must tell them apart looks at build_report_rows itself.
    std::vector<report_row> rows_of_this_thread() const
    {
        const auto rows = registry.build_report_rows();
        const auto found = rows.find(this_thread_id());
        return found == rows.end() ? std::vector<report_row>{} : found->second;
    }

    // Declared before the registry, whose callable reads it, so it is made first and destroyed
    // last.
    scripted_clock clock;
    performance_registry registry{[this] { return clock.read(); }};
};

// Matches all six fields of a row, with times in nanoseconds.
auto row_is(const std::string& label, std::int32_t depth, std::int64_t total, std::int64_t max, std::int64_t min,
            std::int64_t count)
{
    return ::testing::AllOf(Field(&report_row::label, label), Field(&report_row::depth, depth),
                            Field(&report_row::total_ns, total), Field(&report_row::max_ns, max),
                            Field(&report_row::min_ns, min), Field(&report_row::count, count));
}

TEST_F(performance_registry_test, same_label_twice_gives_one_row_with_two_samples)
{
    clock.then({0});
    registry.register_thread();
    clock.then({10, 10, 40, 40});  // begin (t0, t1), end (t0, t1)
    registry.begin_scope("[tq720::start]", 0);
    registry.end_scope();
    clock.then({100, 100, 170, 170});
    registry.begin_scope("[tq720::start]", 0);
    registry.end_scope();

    // The samples are 40 - 10 = 30 and 170 - 100 = 70, so the total is 100, the maximum 70 and the
    // minimum 30.
    EXPECT_THAT(rows_of_this_thread(), ElementsAre(row_is("[tq720::start]", 0, 100, 70, 30, 2)));
    EXPECT_TRUE(clock.used_up());
}

TEST_F(performance_registry_test, bookkeeping_for_children_is_left_out_of_the_parent)
{
    clock.then({0});
    registry.register_thread();
    // Each begin and end spends 1000 ns between its two readings.
    clock.then({10, 1010});  // begin outer: starts at 1010
    registry.begin_scope("outer", 0);
    clock.then({1100, 2100});  // begin middle: starts at 2100
    registry.begin_scope("middle", 0);
    clock.then({2200, 3200});  // begin inner: starts at 3200
    registry.begin_scope("inner", 0);
    clock.then({3250, 4250});  // end inner: 50
    registry.end_scope();
    clock.then({4300, 5300});  // end middle: 4300 - 2100 - 2000 = 200
    registry.end_scope();
    // Four bookkeeping steps of 1000 ns lie inside outer, the begin and end of both middle and
    // inner: 5400 - 1010 - 4000 = 390.
    clock.then({5400, 6400});  // end outer: 5400 - 1010 - 5000 = 390
    registry.end_scope();

    // Only work outside the registry remains: 90 + 100 + 50 + 50 + 100.
    EXPECT_THAT(rows_of_this_thread(),
                ElementsAre(row_is("outer", 0, 390, 390, 390, 1), row_is("middle", 1, 200, 200, 200, 1),
                            row_is("inner", 2, 50, 50, 50, 1)));
    EXPECT_TRUE(clock.used_up());
}

TEST_F(performance_registry_test, rows_list_the_last_opened_sibling_first_and_skip_unmeasured_nodes)
{
    clock.then({0});
    registry.register_thread();
    // Equal readings within a pair make the bookkeeping free, so the sample is simply to - from.
    const auto measure = [this](const char* label, std::int64_t from, std::int64_t to) {
        clock.then({from, from, to, to});
        registry.begin_scope(label, 0);
        registry.end_scope();
    };
    clock.then({0, 0});
    registry.begin_scope("frame", 0);
    measure("acquire", 0, 5);
    measure("process", 5, 12);
    clock.then({20, 20});
    registry.end_scope();
    measure("stop", 30, 31);

    // A parent still comes before its children; only siblings are reversed. The 20 of frame
    // include the 7 and 5 of its children, since only bookkeeping is taken off a parent.
    EXPECT_THAT(rows_of_this_thread(),
                ElementsAre(row_is("stop", 0, 1, 1, 1, 1), row_is("frame", 0, 20, 20, 20, 1),
                            row_is("process", 1, 7, 7, 7, 1), row_is("acquire", 1, 5, 5, 5, 1)));
}

TEST_F(performance_registry_test, each_thread_nests_in_its_own_tree)
{
    clock.then({0});
    registry.register_thread();
    clock.then({0, 0});
    // Stays open while the worker runs, so the worker's first scope would get depth 1 if the
    // threads shared a tree.
    registry.begin_scope("main outer", 0);

    std::uint32_t worker_id = 0;
    std::thread worker([&] {
        worker_id = this_thread_id();
        clock.then({0});
        registry.register_thread();
        // Opens both scopes at 0, closes the inner one at 8 and the outer one at 9.
        clock.then({0, 0, 0, 0, 8, 8, 9, 9});
        registry.begin_scope("worker outer", 0);
        registry.begin_scope("worker inner", 0);
        registry.end_scope();
        registry.end_scope();
    });
    // The scripted clock has no lock, so the main thread may touch it again only after this join.
    worker.join();

    // Lands at depth 1 because "main outer" is still open on this thread.
    clock.then({0, 0, 3, 3});
    registry.begin_scope("main inner", 0);
    registry.end_scope();
    clock.then({4, 4});
    registry.end_scope();

    const auto rows = registry.build_report_rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_THAT(rows.at(this_thread_id()),
                ElementsAre(row_is("main outer", 0, 4, 4, 4, 1), row_is("main inner", 1, 3, 3, 3, 1)));
    EXPECT_THAT(rows.at(worker_id),
                ElementsAre(row_is("worker outer", 0, 9, 9, 9, 1), row_is("worker inner", 1, 8, 8, 8, 1)));
}

TEST_F(performance_registry_test, an_unregistered_thread_is_registered_by_its_first_scope)
{
    // Four readings are enough: registering on the way takes none of its own. The scope starts at
    // 110 and ends at 150, which gives 40.
    clock.then({100, 110, 150, 160});
    registry.begin_scope("[tq720::stop]", 0);
    registry.end_scope();
    EXPECT_THAT(rows_of_this_thread(), ElementsAre(row_is("[tq720::stop]", 0, 40, 40, 40, 1)));
}

TEST_F(performance_registry_test, closing_more_scopes_than_were_opened_changes_nothing)
{
    clock.then({0});
    registry.register_thread();
    // Just one reading is on offer for each surplus close, so a second one would be reported by
    // the clock.
    clock.then({1});
    registry.end_scope();
    clock.then({2});
    registry.end_scope();
    EXPECT_THAT(rows_of_this_thread(), IsEmpty());
    // The thread keeps its entry although it has no rows.
    EXPECT_EQ(registry.build_report_rows().count(this_thread_id()), 1u);

    clock.then({3});
    std::thread([this] { registry.end_scope(); }).join();
    EXPECT_EQ(registry.build_report_rows().size(), 1u) << "an unknown thread closing a scope makes no tree";
}

TEST_F(performance_registry_test, a_second_registration_keeps_the_open_scopes)
{
    // One reading for the registration and two for opening the scope.
    clock.then({0, 0, 0});
    registry.register_thread();
    registry.begin_scope("outer", 0);
    clock.then({1});
    // Were the tree started afresh here, the end_scope below would find nothing open and the row
    // from 0 to 5 would be missing.
    registry.register_thread();
    clock.then({5, 5});
    registry.end_scope();
    EXPECT_THAT(rows_of_this_thread(), ElementsAre(row_is("outer", 0, 5, 5, 5, 1)));
}

TEST_F(performance_registry_test, scope_object_closes_its_scope_on_an_exception)
{
    clock.then({0, 0, 0});
    registry.register_thread();
    try {
        performance_scope scope("[tq720::set_exposure]", registry);
        // Queued before the throw because the destructor of scope reads the clock during
        // unwinding, before the handler is entered.
        clock.then({6, 6});
        throw std::runtime_error("register write failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_THAT(rows_of_this_thread(), ElementsAre(row_is("[tq720::set_exposure]", 0, 6, 6, 6, 1)));
}

TEST(performance_registry_report, passes_the_whole_report_to_the_callable_once)
{
    // Uses the registry's own clock, so the times are unknown; the text is compared with a second
    // rendering of the same rows instead.
    performance_registry registry;
    {
        // The inner block closes the scope before the report is printed, which gives its row a
        // sample.
        performance_scope scope("[tq720::start]", registry);
    }
    std::vector<std::string> printed;
    registry.print_performance_report([&](const std::string& text) { printed.push_back(text); });
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed.front(), performance_registry::print_callstack_view(registry.build_report_rows()));
    EXPECT_THAT(printed.front(), ::testing::HasSubstr("[tq720::start]"));
}

}  // namespace
