/*
 * Checks the log's rules from the outside: minimum severities per mask, registration of writers,
 * the contents of an entry, and forwarding to a driver's services. Severities and registered
 * writers are shared by the whole process, so the fixture closes the masks around each test and
 * the writers live in local scopes. A capturing writer shows what arrived, and small special
 * writers probe the hooks and calls made from inside a write.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "oniutil/driver_services_log_writer.h"
#include "oniutil/log.h"
#include "oniutil_testing/capture_log_writer.h"
#include "oniutil_testing/fake_driver_services.h"

namespace {

using oniutil::testing::CapturedEntry;
using oniutil::testing::CaptureLogWriter;

// Every test starts with every mask closed, as a plug-in does when loaded.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override { xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_SEVERITY_NONE); }
  void TearDown() override { xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_SEVERITY_NONE); }
};

// One row of the severity table: the minimums to set, the entry to write, and whether it should
// arrive.
struct MinimumCase {
  const char* name;
  XnLogSeverity all;  // set first for every mask
  const char* mask;   // then for this mask, unless null
  XnLogSeverity maskMinimum;
  const char* writtenMask;
  XnLogSeverity writtenSeverity;
  bool expectWritten;
};

class MinimumSeverity : public LogTest, public ::testing::WithParamInterface<MinimumCase> {};

TEST_P(MinimumSeverity, decides_whether_an_entry_is_written) {
  const MinimumCase& c = GetParam();
  CaptureLogWriter writer;
  // The order matters, because setting the minimum for all masks also replaces the one set for a
  // single mask.
  xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, c.all);
  if (c.mask != nullptr) xnLogSetMaskMinSeverity(c.mask, c.maskMinimum);
  xnLogWrite(c.writtenMask, c.writtenSeverity, "file.cpp", 7, "text");
  EXPECT_EQ(writer.Entries().size(), c.expectWritten ? 1u : 0u);
  // xnLogIsEnabled must agree with what was really written, so that callers can use it to skip
  // work.
  EXPECT_EQ(xnLogIsEnabled(c.writtenMask, c.writtenSeverity), c.expectWritten);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MinimumSeverity,
    ::testing::Values(
        MinimumCase{"closed_by_default", XN_LOG_SEVERITY_NONE, nullptr, XN_LOG_VERBOSE, "A", XN_LOG_ERROR, false},
        MinimumCase{"all_verbose_opens_every_mask", XN_LOG_VERBOSE, nullptr, XN_LOG_VERBOSE, "A", XN_LOG_VERBOSE, true},
        MinimumCase{"below_the_minimum", XN_LOG_WARNING, nullptr, XN_LOG_VERBOSE, "A", XN_LOG_INFO, false},
        MinimumCase{"at_the_minimum", XN_LOG_WARNING, nullptr, XN_LOG_VERBOSE, "A", XN_LOG_WARNING, true},
        MinimumCase{"one_mask_opened", XN_LOG_SEVERITY_NONE, "A", XN_LOG_INFO, "A", XN_LOG_INFO, true},
        MinimumCase{"other_mask_stays_closed", XN_LOG_SEVERITY_NONE, "A", XN_LOG_INFO, "B", XN_LOG_ERROR, false},
        MinimumCase{"one_mask_raised_above_all", XN_LOG_VERBOSE, "A", XN_LOG_ERROR, "A", XN_LOG_WARNING, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LogTest, setting_every_mask_overrides_earlier_single_masks) {
  // The single mask is first set stricter than the later setting for all, so reading VERBOSE back
  // proves it was replaced. A mask that no call has named gets the same minimum.
  xnLogSetMaskMinSeverity("Vkr210Device", XN_LOG_ERROR);
  xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_VERBOSE);
  EXPECT_EQ(xnLogGetMaskMinSeverity("Vkr210Device"), XN_LOG_VERBOSE);
  EXPECT_EQ(xnLogGetMaskMinSeverity("never named"), XN_LOG_VERBOSE);
}

TEST_F(LogTest, without_a_writer_nothing_is_enabled) {
  xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_VERBOSE);
  // The masks are wide open here, so the missing writer alone makes the answer false.
  EXPECT_FALSE(xnLogIsEnabled("A", XN_LOG_ERROR));
  xnLogError("A", "dropped %d", 1);  // no writer: nothing to reach, nothing to fail
  // Registered after the entry was logged, so an empty list also shows that earlier entries are
  // not replayed to a new writer.
  CaptureLogWriter writer;
  EXPECT_TRUE(writer.Entries().empty());
}

TEST_F(LogTest, an_entry_carries_severity_file_line_mask_and_formatted_message) {
  xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_VERBOSE);
  CaptureLogWriter writer;
  // Long enough to show that a message of more than 3000 characters arrives uncut.
  const std::string longText(3000, 'x');
  xnLogWrite("Vkr210Stream", XN_LOG_WARNING, "stream.cpp", 42, "id=%d %s", 0x20004F0D, longText.c_str());
  xnLogInfo("Vkr210Stream", "plain");
  const auto entries = writer.Entries();
  // An assertion rather than an expectation, because the lines below index both entries.
  ASSERT_EQ(entries.size(), 2u);
  // 0x20004F0D is 536891149 in decimal, which is what %d prints.
  EXPECT_EQ(entries[0], (CapturedEntry{XN_LOG_WARNING, "stream.cpp", 42, "Vkr210Stream", "id=536891149 " + longText}));
  EXPECT_EQ(entries[1].severity, XN_LOG_INFO);
  EXPECT_EQ(entries[1].message, "plain");
}

// Records its hooks, and can be made to fail nothing: registration order is
// what the drivers rely on.
class HookWriter : public XnLogWriterBase {
 public:
  // Repeats harmlessly when the test has already unregistered the writer. Needed in this class
  // because its calls list is gone once the base destructor runs.
  ~HookWriter() override { Unregister(); }
  void WriteEntry(const XnLogEntry* entry) override { calls.push_back(std::string("entry ") + entry->strMessage); }
  void WriteUnformatted(const char* text) override { calls.push_back(std::string("text ") + text); }
  void OnRegister() override { calls.push_back("register"); }
  void OnUnregister() override { calls.push_back("unregister"); }
  std::vector<std::string> calls;
};

TEST_F(LogTest, writers_register_once_and_stop_receiving_when_unregistered) {
  xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_VERBOSE);
  HookWriter writer;
  EXPECT_FALSE(writer.IsRegistered());
  EXPECT_TRUE(writer.Register());
  // Registering again still reports success, but the hook must not run a second time, as the call
  // list at the end shows.
  EXPECT_TRUE(writer.Register());
  EXPECT_TRUE(writer.IsRegistered());
  xnLogInfo("A", "one");
  xnLogWriteUnformatted("banner");
  writer.Unregister();
  // The second call must do nothing, so "unregister" appears once in the list.
  writer.Unregister();
  xnLogInfo("A", "two");
  EXPECT_FALSE(writer.IsRegistered());
  // The exact list also fixes the order: the register hook comes before the first entry, and "two"
  // is absent because it was logged after unregistering.
  EXPECT_EQ(writer.calls, (std::vector<std::string>{"register", "entry one", "text banner", "unregister"}));
}

// A writer may log and unregister from inside a write without deadlock.
class ReentrantWriter : public XnLogWriterBase {
 public:
  ~ReentrantWriter() override { Unregister(); }
  void WriteEntry(const XnLogEntry* entry) override {
    // The nested entry has the mask "Inner", which matches neither condition, so the recursion
    // stops after one level.
    if (std::string(entry->strMask) == "Outer") xnLogInfo("Inner", "nested");
    if (std::string(entry->strMask) == "Last") Unregister();
  }
  void WriteUnformatted(const char*) override {}
};

TEST_F(LogTest, a_writer_may_log_and_unregister_while_it_writes) {
  xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_VERBOSE);
  // Registered alongside the reentrant writer to show that another writer still gets both the
  // nested entry and the one during which the first writer unregisters.
  CaptureLogWriter capture;
  ReentrantWriter reentrant;
  ASSERT_TRUE(reentrant.Register());
  xnLogInfo("Outer", "outer");
  xnLogInfo("Last", "last");
  EXPECT_FALSE(reentrant.IsRegistered());
  EXPECT_EQ(capture.MessagesOf("Inner"), std::vector<std::string>{"nested"});
  EXPECT_EQ(capture.MessagesOf("Last"), std::vector<std::string>{"last"});
}

// The short-lived writer is gone before anything is logged. The entry must reach the survivor
// without touching the destroyed object.
TEST_F(LogTest, a_writer_destroyed_while_registered_is_removed) {
  xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_VERBOSE);
  CaptureLogWriter survivor;
  { CaptureLogWriter shortLived; }
  xnLogInfo("A", "after");
  EXPECT_EQ(survivor.MessagesOf("A"), std::vector<std::string>{"after"});
}

TEST_F(LogTest, forwarding_writer_hands_entries_to_the_driver_services_and_ignores_unformatted_text) {
  xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_VERBOSE);
  oniutil::testing::FakeDriverServices fake;
  {
    // The inner scope ends the writer's life while the fake services live on, so the entry logged
    // afterwards must not be forwarded.
    oniutil::DriverServicesLogWriter writer(fake.Services());
    ASSERT_TRUE(writer.Register());
    xnLogWrite("Vkr210Driver", XN_LOG_ERROR, "driver.cpp", 12, "Failed to create %s", "DllApi");
    xnLogWriteUnformatted("banner");
  }
  xnLogInfo("Vkr210Driver", "after the writer is gone");
  const std::vector<CapturedEntry> forwarded{
      {XN_LOG_ERROR, "driver.cpp", 12, "Vkr210Driver", "Failed to create DllApi"}};
  // A single expected entry proves two things: the unformatted banner was dropped, and nothing
  // arrived once the writer was gone.
  EXPECT_EQ(fake.LogCalls(), forwarded);
  // Even an entry of severity ERROR goes to the log callback alone and leaves OpenNI2's error log
  // empty.
  EXPECT_TRUE(fake.ErrorLog().empty());
}

TEST(FakeDriverServicesTest, records_the_error_log_until_cleared) {
  oniutil::testing::FakeDriverServices fake;
  // Goes through the wrapper's variadic call, so it also checks that the arguments reach the
  // fake's formatter intact.
  fake.Services().errorLoggerAppend("%s: %s\n", "Vkr210Device", "Unknown property: 7");
  EXPECT_EQ(fake.ErrorLog(), "Vkr210Device: Unknown property: 7\n");
  fake.Services().errorLoggerClear();
  EXPECT_EQ(fake.ErrorLog(), "");
}

}  // namespace
