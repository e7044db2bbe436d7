// The device list against a scripted USB layer: which notifications raise
// which events, and what a failing start leaves behind.

#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "VkrDeviceList.h"
#include "config/Vkr610Board.h"

namespace {

using ::testing::ElementsAre;

// The USB layer as the list sees it, one per test (the layer's calls are
// plain functions, so its state is the test's static).
struct ScriptedUsb
{
    // The calls that a test can make fail; the others in the layer always succeed.
    enum class Step
    {
        None,
        Init,
        Register,
        Enumerate
    };

    Step failing = Step::None;
    // Successful Init calls less Shutdown calls, so 0 means that the list has released the layer.
    int users = 0;
    std::vector<void*> registered;  // cookies of the live registrations
    std::vector<std::string> present;
    oniutil::usb_event_callback callback = nullptr;

    // The layer's functions take no context for Init or Shutdown, so they reach the running test's
    // state through this pointer.
    static ScriptedUsb* current;

    static oniutil::usb_status Init()
    {
        if (current->failing == Step::Init) return oniutil::usb_start_failed;
        ++current->users;
        return oniutil::usb_ok;
    }
    static oniutil::usb_status Shutdown()
    {
        --current->users;
        return oniutil::usb_ok;
    }
    static void SetGuid(const tq::win32::GUID*) {}
    static oniutil::usb_status Register(std::uint16_t, std::uint16_t, oniutil::usb_event_callback callback,
                                        void* cookie, oniutil::usb_connectivity_handle* handle)
    {
        if (current->failing == Step::Register) return oniutil::usb_registration_failed;
        current->callback = callback;
        // The cookie also serves as the handle, which lets Unregister find the entry to erase from
        // the handle alone.
        current->registered.push_back(cookie);
        *handle = reinterpret_cast<oniutil::usb_connectivity_handle>(cookie);
        return oniutil::usb_ok;
    }
    static oniutil::usb_status Unregister(oniutil::usb_connectivity_handle handle)
    {
        std::erase(current->registered, reinterpret_cast<void*>(handle));
        return oniutil::usb_ok;
    }
    static oniutil::usb_status Enumerate(std::uint16_t, std::uint16_t, const oniutil::usb_path_text** paths,
                                         std::uint32_t* count)
    {
        if (current->failing == Step::Enumerate) return oniutil::usb_enumeration_failed;
        // The spare row keeps the array from having length zero when no board is present. Zeroed
        // rows matter because string::copy writes no terminator.
        auto* list = new oniutil::usb_path_text[current->present.size() + 1]{};
        for (std::size_t i = 0; i < current->present.size(); ++i) current->present[i].copy(list[i], 259);
        *paths = list;
        *count = static_cast<std::uint32_t>(current->present.size());
        return oniutil::usb_ok;
    }
    static void FreeList(const oniutil::usb_path_text* paths) { delete[] paths; }

    // Calls the list on the test's own thread, so whatever the notification causes has been
    // recorded when this returns. With no live registration it does nothing.
    void Notify(const std::string& path, oniutil::usb_event_type type)
    {
        const oniutil::usb_event_args args{path.c_str(), type};
        for (void* cookie : registered) callback(&args, cookie);
    }
};

ScriptedUsb* ScriptedUsb::current = nullptr;

constexpr VkrUsbLayer kScriptedLayer{&ScriptedUsb::Init,     &ScriptedUsb::Shutdown,   &ScriptedUsb::SetGuid,
                                     &ScriptedUsb::Register, &ScriptedUsb::Unregister, &ScriptedUsb::Enumerate,
                                     &ScriptedUsb::FreeList};

class DeviceListTest : public ::testing::Test
{
protected:
    DeviceListTest() { ScriptedUsb::current = &usb_; }
    ~DeviceListTest() override
    {
        // Must come before the pointer is cleared: the list's destructor runs after this body and
        // would otherwise call the scripted layer through null. After this call it finds nothing
        // left to shut down.
        list_.Shutdown();
        ScriptedUsb::current = nullptr;
    }

    void Subscribe()
    {
        // Overwritten by the second registration and then dropped, since these handlers stay until
        // the list's Shutdown clears them.
        VkrDeviceEvent::Handle handle = 0;
        ASSERT_EQ(list_.ConnectedEvent().Register(&Record, &connected_, handle), 0u);
        ASSERT_EQ(list_.DisconnectedEvent().Register(&Record, &disconnected_, handle), 0u);
    }

    static void Record(const OniDeviceInfo& info, void* cookie)
    {
        // One function serves both events; the cookie decides which vector gets the URI.
        static_cast<std::vector<std::string>*>(cookie)->push_back(info.uri);
    }

    ScriptedUsb usb_;
    VkrDeviceList list_{MakeDeviceTableRow(kVkr610Board), kScriptedLayer};
    std::vector<std::string> connected_;
    std::vector<std::string> disconnected_;
};

// board-a comes from the listing and board-b from its first notification. The second board-b and
// the late board-a find their paths in the map and add nothing, which leaves two entries.
TEST_F(DeviceListTest, present_boards_are_reported_at_start_and_arrivals_once_each)
{
    usb_.present = {"board-a"};
    Subscribe();
    ASSERT_EQ(list_.Initialize(), 0u);
    usb_.Notify("board-b", oniutil::usb_device_connected);
    usb_.Notify("board-b", oniutil::usb_device_connected);
    usb_.Notify("board-a", oniutil::usb_device_connected);
    EXPECT_THAT(connected_, ElementsAre("board-a", "board-b"));
}

// The first removal of board-a erases it from the map, so the second finds nothing to report and
// the next arrival counts as new: two connections, one disconnection.
TEST_F(DeviceListTest, only_known_boards_are_reported_gone_and_may_come_again)
{
    Subscribe();
    ASSERT_EQ(list_.Initialize(), 0u);
    usb_.Notify("never-seen", oniutil::usb_device_disconnected);
    usb_.Notify("board-a", oniutil::usb_device_connected);
    usb_.Notify("board-a", oniutil::usb_device_disconnected);
    usb_.Notify("board-a", oniutil::usb_device_disconnected);
    usb_.Notify("board-a", oniutil::usb_device_connected);
    EXPECT_THAT(disconnected_, ElementsAre("board-a"));
    EXPECT_THAT(connected_, ElementsAre("board-a", "board-a"));
}

TEST_F(DeviceListTest, the_description_carries_the_row)
{
    OniDeviceInfo seen{};
    VkrDeviceEvent::Handle handle = 0;
    // The lambda captures nothing, as a plain function pointer requires, and writes through the
    // cookie. It runs inside Initialize, when the listing reports board-a.
    list_.ConnectedEvent().Register(
        [](const OniDeviceInfo& info, void* out) { *static_cast<OniDeviceInfo*>(out) = info; }, &seen, handle);
    usb_.present = {"board-a"};
    ASSERT_EQ(list_.Initialize(), 0u);
    EXPECT_STREQ(seen.uri, "board-a");
    EXPECT_STREQ(seen.vendor, "Quil Corporation");
    EXPECT_STREQ(seen.name, "VKR610");
    EXPECT_EQ(seen.usbVendorId, 0x7E2B);
    EXPECT_EQ(seen.usbProductId, 0x0C57);
}

// Each round stops one step later, so Undo has more to take back: nothing after Init, the USB user
// after Register, and the user and the registration after Enumerate. All three fail before a board
// is reported, and the handlers survive them, so the good start records board-a exactly once.
TEST_F(DeviceListTest, a_failed_start_undoes_itself_and_a_retry_starts_clean)
{
    usb_.present = {"board-a"};
    Subscribe();
    for (const auto step : {ScriptedUsb::Step::Init, ScriptedUsb::Step::Register, ScriptedUsb::Step::Enumerate}) {
        usb_.failing = step;
        EXPECT_NE(list_.Initialize(), 0u);
        EXPECT_EQ(usb_.users, 0);
        EXPECT_TRUE(usb_.registered.empty());
    }
    usb_.failing = ScriptedUsb::Step::None;
    ASSERT_EQ(list_.Initialize(), 0u);
    EXPECT_EQ(usb_.users, 1);
    EXPECT_EQ(usb_.registered.size(), 1u);
    EXPECT_THAT(connected_, ElementsAre("board-a"));
    list_.Shutdown();
    EXPECT_EQ(usb_.users, 0);
    EXPECT_TRUE(usb_.registered.empty());
}

// Shutdown drops the handlers and forgets board-a without raising its disconnected event. The
// restart lists the board while nobody is subscribed, so the new handlers hear nothing of its
// repeated arrival but do hear of its removal.
TEST_F(DeviceListTest, after_shutdown_no_handler_is_called_and_a_restart_lists_afresh)
{
    usb_.present = {"board-a"};
    Subscribe();
    ASSERT_EQ(list_.Initialize(), 0u);
    list_.Shutdown();
    connected_.clear();
    ASSERT_EQ(list_.Initialize(), 0u);
    EXPECT_TRUE(connected_.empty());
    Subscribe();
    usb_.Notify("board-a", oniutil::usb_device_connected);
    EXPECT_TRUE(connected_.empty()) << "board-a is known again from the restart's listing";
    usb_.Notify("board-a", oniutil::usb_device_disconnected);
    EXPECT_THAT(disconnected_, ElementsAre("board-a"));
}

// Needs no started list, because the null check comes before anything is stored.
TEST_F(DeviceListTest, a_null_handler_is_refused)
{
    VkrDeviceEvent::Handle handle = 0;
    EXPECT_EQ(list_.ConnectedEvent().Register(nullptr, nullptr, handle), VkrDeviceEvent::kNullHandler);
}

}  // namespace
