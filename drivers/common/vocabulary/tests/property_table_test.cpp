/*
 * Checks the table that maps property ids to getter and setter hooks, and the stream rules built
 * on it. The first tests fix how the table replaces, finds, orders and clears its entries. The
 * others go through GetStreamProperty, SetStreamProperty and IsStreamPropertySupported, which look
 * an id up in such a table and either call its hook or refuse. Served stands in for the property's
 * owner and counts hook calls, so a test can tell a refusal from a call that failed.
 */
#include <gtest/gtest.h>

#include <vector>

#include "oniutil/log.h"
#include "oniutil_testing/capture_log_writer.h"
#include "vocabulary/capture_vocabulary.h"
#include "vocabulary/property_table.h"
#include "vocabulary/stream_property_rules.h"

namespace {

using oniutil::testing::CapturedEntry;
using oniutil::testing::CaptureLogWriter;

// A property object of a test: each hook answers with its own status.
struct Served
{
    int gets = 0;
    int sets = 0;
};

// The table hands back the object pointer it was given in Set, so the cast holds only for entries
// registered with a Served. The status differs from SetServed's, which shows which hook answered.
OniStatus GetServed(void* object, void*, int*)
{
    ++static_cast<Served*>(object)->gets;
    return ONI_STATUS_OUT_OF_FLOW;
}

OniStatus SetServed(void* object, const void*, int)
{
    ++static_cast<Served*>(object)->sets;
    return ONI_STATUS_ERROR;
}

// Records the ids in the order ForEach visits them, which makes the table's internal order
// comparable.
std::vector<int> WalkOrder(const PropertyTable& table)
{
    std::vector<int> ids;
    table.ForEach([&ids](const Property_Func_t& entry) { ids.push_back(entry.id); });
    return ids;
}

TEST(PropertyTable, a_second_set_with_the_same_id_replaces_the_entry)
{
    PropertyTable table;
    Served first;
    Served second;
    EXPECT_EQ(table.Set(STREAM_PROPERTY_GAIN, &first, &GetServed, nullptr), kStatusOk);
    // Replaces the whole entry and merges nothing: the getter from the first call is gone
    // afterwards, and the walk still meets the id once.
    EXPECT_EQ(table.Set(STREAM_PROPERTY_GAIN, &second, nullptr, &SetServed), kStatusOk);
    const Property_Func_t* entry = table.Find(STREAM_PROPERTY_GAIN);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->object, &second);
    EXPECT_EQ(entry->getter, nullptr);
    EXPECT_EQ(entry->setter, &SetServed);
    EXPECT_EQ(WalkOrder(table), std::vector<int>{STREAM_PROPERTY_GAIN});
}

TEST(PropertyTable, buckets_by_low_byte_and_walks_from_the_lowest_non_empty_bucket)
{
    PropertyTable table;
    // With no entries there is no lowest bucket, and the bucket count itself is the answer.
    EXPECT_EQ(table.LowestBucket(), PropertyTable::kBucketCount);
    for (int id : {STREAM_PROPERTY_VALID_INDEX, STREAM_PROPERTY_PROBE_VIDEO_INFO, STREAM_PROPERTY_GAIN_MIN,
                   STREAM_PROPERTY_GAIN, 0x00000101}) {
        // Null object and hooks are accepted; such an entry is still found and walked.
        table.Set(id, nullptr, nullptr, nullptr);
    }
    // STREAM_PROPERTY_GAIN is 0x20004001 and so shares low byte 1 with 0x00000101. Within a bucket
    // the entries keep the order in which they were set.
    EXPECT_EQ(table.LowestBucket(), 1);
    // Same low byte, different ids: compared on the full id.
    EXPECT_EQ(WalkOrder(table), (std::vector<int>{STREAM_PROPERTY_GAIN_MIN, STREAM_PROPERTY_GAIN, 0x00000101,
                                                  STREAM_PROPERTY_PROBE_VIDEO_INFO, STREAM_PROPERTY_VALID_INDEX}));
    // Ends in 01 as well, so the search reaches the filled bucket 1 and must still reject every id
    // there.
    EXPECT_EQ(table.Find(0x20004101), nullptr);
    EXPECT_NE(table.Find(-255), table.Find(0x00000101));  // a negative id has its own low byte

    table.Clear();
    EXPECT_EQ(table.LowestBucket(), PropertyTable::kBucketCount);
    EXPECT_EQ(table.Find(STREAM_PROPERTY_GAIN), nullptr);
    EXPECT_TRUE(WalkOrder(table).empty());
}

// Opens the log for the message checks and closes it afterwards, as the severity outlives a single
// test.
class StreamRules : public ::testing::Test
{
protected:
    void SetUp() override { xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_VERBOSE); }
    void TearDown() override { xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_SEVERITY_NONE); }

    static std::vector<std::string> Messages(const CaptureLogWriter& writer, XnLogSeverity severity)
    {
        std::vector<std::string> messages;
        for (const CapturedEntry& entry : writer.Entries()) {
            if (entry.mask == "Vkr210Stream" && entry.severity == severity) messages.push_back(entry.message);
        }
        return messages;
    }
};

TEST_F(StreamRules, unknown_ids_and_missing_hooks_are_not_supported_with_their_messages)
{
    CaptureLogWriter writer;
    PropertyTable table;
    Served served;
    table.Set(STREAM_PROPERTY_GAIN, &served, &GetServed, nullptr);
    // Each of the two entries lacks one hook, and each is then asked for exactly the one it lacks.
    table.Set(STREAM_PROPERTY_SENSOR_MACRO, &served, nullptr, &SetServed);
    int size = 24;
    char data[24] = {};

    EXPECT_EQ(GetStreamProperty(table, "Vkr210Stream", 0x20004FFF, data, &size), ONI_STATUS_NOT_SUPPORTED);
    EXPECT_EQ(SetStreamProperty(table, "Vkr210Stream", 0x20004FFF, data, size), ONI_STATUS_NOT_SUPPORTED);
    EXPECT_EQ(GetStreamProperty(table, "Vkr210Stream", STREAM_PROPERTY_SENSOR_MACRO, data, &size),
              ONI_STATUS_NOT_SUPPORTED);
    EXPECT_EQ(SetStreamProperty(table, "Vkr210Stream", STREAM_PROPERTY_GAIN, data, size), ONI_STATUS_NOT_SUPPORTED);
    // A refused call must not fall back to the hook that is present.
    EXPECT_EQ(served.gets + served.sets, 0);

    // Ids are logged in decimal: 536891391 is 0x20004FFF, 536891140 is 0x20004F04 and 536887297 is
    // 0x20004001. Unknown ids also log a status, 65546 or 0x1000A, while a missing hook logs the
    // id alone.
    EXPECT_EQ(Messages(writer, XN_LOG_INFO),
              (std::vector<std::string>{
                  "Unknown property: id=536891391 ret=65546", "Unknown property: id=536891391 ret=65546",
                  "Not supported property: id=536891140", "Not supported property: id=536887297"}));
}

TEST_F(StreamRules, a_present_hook_gives_its_own_status)
{
    PropertyTable table;
    Served served;
    table.Set(STREAM_PROPERTY_GAIN, &served, &GetServed, &SetServed);
    int size = 24;
    char data[24] = {};
    // The hook's status comes back unchanged, even though it is a failure.
    EXPECT_EQ(GetStreamProperty(table, "Vkr210Stream", STREAM_PROPERTY_GAIN, data, &size), ONI_STATUS_OUT_OF_FLOW);
    EXPECT_EQ(SetStreamProperty(table, "Vkr210Stream", STREAM_PROPERTY_GAIN, data, size), ONI_STATUS_ERROR);
    EXPECT_EQ(served.gets, 1);
    EXPECT_EQ(served.sets, 1);
}

TEST(StreamSupport, openni2_ids_the_stream_never_serves_are_refused_whatever_the_table_holds)
{
    PropertyTable table;
    // All these ids are in the table, so a refusal below can't come from a missing entry.
    for (int id : {0, 1, 2, 3, 4, 5, 6, 7, 8, STREAM_PROPERTY_GAIN}) table.Set(id, nullptr, nullptr, nullptr);
    for (int id : {0, 1, 2, 4, 5, 7, 8}) EXPECT_FALSE(IsStreamPropertySupported(table, id)) << id;
    // Of OpenNI2's own stream ids 0 to 8, only 3 (video mode) and 6 (stride) get through. Being in
    // the table is still required, as the absent exposure id shows.
    for (int id : {3, 6, STREAM_PROPERTY_GAIN}) EXPECT_TRUE(IsStreamPropertySupported(table, id)) << id;
    EXPECT_FALSE(IsStreamPropertySupported(table, STREAM_PROPERTY_EXPOSURE));
}

}  // namespace
