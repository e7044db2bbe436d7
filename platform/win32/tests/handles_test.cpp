/*
 * Tests the Win32-style event handles, the last-error value, GUID text and the lookup of a
 * module's folder. The event tests create handles, signal them and read the state back through
 * WaitForSingleObject. The last-error test loads a second library and passes values both ways, to
 * show that both share one value per thread. The folder tests look up addresses inside loaded
 * libraries and one on the stack.
 */
#include "tq/win32/handles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "source_paths.h"
#include "tq/temp_folder.h"
#include "tq/win32/guid.h"
#include "tq/win32/module.h"
#include "tq/win32/module_folder.h"

namespace {

using namespace tq::win32;

// Owns one unnamed event and closes it at scope end, including when an ASSERT leaves the test
// early.
struct event_handle {
  explicit event_handle(BOOL manual, BOOL set = FALSE) : handle(CreateEventA(nullptr, manual, set, nullptr)) {}
  ~event_handle() { CloseHandle(handle); }
  HANDLE handle;
};

TEST(handles, a_manual_event_releases_every_wait_until_reset) {
  event_handle event(TRUE);
  ASSERT_NE(event.handle, nullptr);
  // A zero timeout polls the state without blocking.
  EXPECT_EQ(WaitForSingleObject(event.handle, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(SetEvent(event.handle));
  EXPECT_EQ(WaitForSingleObject(event.handle, 0), WAIT_OBJECT_0);
  // The second wait succeeds as well because a wait does not reset a manual event; with an auto
  // event, INFINITE would hang here.
  EXPECT_EQ(WaitForSingleObject(event.handle, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(ResetEvent(event.handle));
  EXPECT_EQ(WaitForSingleObject(event.handle, 0), WAIT_TIMEOUT);
}

TEST(handles, an_auto_event_releases_one_wait) {
  event_handle event(FALSE, TRUE);
  EXPECT_EQ(WaitForSingleObject(event.handle, 0), WAIT_OBJECT_0);
  // The first wait consumed the initial set, so this one finds the event reset.
  EXPECT_EQ(WaitForSingleObject(event.handle, 0), WAIT_TIMEOUT);
}

TEST(handles, a_wait_times_out_on_the_scaled_clock) {
  // At this scale the 60,000 ms wait below takes about 6 ms of real time.
  tq::clock::scoped_scale fast(1e-4);
  event_handle event(TRUE);
  const auto start = tq::clock::now();
  EXPECT_EQ(WaitForSingleObject(event.handle, 60'000), WAIT_TIMEOUT);  // a minute of project time
  EXPECT_GE(tq::clock::now() - start, std::chrono::seconds(60));
}

TEST(handles, another_thread_ends_an_endless_wait) {
  event_handle event(FALSE);
  // The set may come before or after the wait begins; an auto event keeps it until a wait takes
  // it, so either order ends the wait.
  std::thread setter([&] { SetEvent(event.handle); });
  EXPECT_EQ(WaitForSingleObject(event.handle, INFINITE), WAIT_OBJECT_0);
  setter.join();
}

TEST(handles, unknown_and_closed_handles_give_invalid_handle) {
  const HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // Counted after the event was created, so closing it must lower the count by exactly one.
  const auto open = open_handle_count();
  ASSERT_TRUE(CloseHandle(event));
  EXPECT_EQ(open_handle_count(), open - 1);
  for (HANDLE bad : {event, HANDLE{nullptr}, INVALID_HANDLE_VALUE}) {
    // Cleared before each call so that the error read afterwards cannot be left over from an
    // earlier one.
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(bad));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    SetLastError(0);
    EXPECT_EQ(WaitForSingleObject(bad, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(SetEvent(bad));
    EXPECT_FALSE(ResetEvent(bad));
  }
}

TEST(handles, named_events_are_refused) {
  SetLastError(0);
  EXPECT_EQ(CreateEventA(nullptr, TRUE, FALSE, "Global\\name"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(handles, the_last_error_is_per_thread_and_one_for_every_library) {
  std::string error;
  const auto peer = Module::load(TQ_TEST_HANDLES_PEER, &error);
  ASSERT_TRUE(peer) << error;
  // These pointers lead into the peer library, so peer must outlive their last use, including the
  // one in the other thread.
  const auto peer_set = reinterpret_cast<void (*)(DWORD)>(peer->symbol("tq_test_peer_set_last_error"));
  const auto peer_get = reinterpret_cast<DWORD (*)()>(peer->symbol("tq_test_peer_get_last_error"));
  ASSERT_TRUE(peer_set && peer_get);

  SetLastError(1117);
  EXPECT_EQ(peer_get(), 1117u);
  peer_set(995);
  EXPECT_EQ(GetLastError(), 995u);
  std::thread other([&] {
    // A new thread starts at ERROR_SUCCESS instead of inheriting 995, and the 22 set here must not
    // show up in the main thread afterwards.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    peer_set(22);
    EXPECT_EQ(GetLastError(), 22u);
  });
  other.join();
  EXPECT_EQ(GetLastError(), 995u);
}

TEST(guid, text_forms) {
  const GUID devpipe = {0x1B36D8FD, 0x5099, 0x42BA, {0x94, 0xFC, 0xD2, 0x72, 0xCF, 0xED, 0x78, 0xEC}};
  EXPECT_EQ(to_string(devpipe), "{1B36D8FD-5099-42BA-94FC-D272CFED78EC}");
  EXPECT_EQ(parse_guid("{1b36d8fd-5099-42ba-94fc-d272cfed78ec}"), devpipe);
  EXPECT_EQ(parse_guid(to_string(devpipe)), devpipe);
  // In order: empty, no braces, one digit short, a non-hex digit, a wrong separator, a trailing
  // character, and the wrong kind of brackets.
  for (const char* bad : {"", "1B36D8FD-5099-42BA-94FC-D272CFED78EC", "{1B36D8FD-5099-42BA-94FC-D272CFED78E}",
                          "{1B36D8FD-5099-42BA-94FC-D272CFED78EG}", "{1B36D8FD+5099-42BA-94FC-D272CFED78EC}",
                          "{1B36D8FD-5099-42BA-94FC-D272CFED78EC}x", "(1B36D8FD-5099-42BA-94FC-D272CFED78EC)"}) {
    EXPECT_FALSE(parse_guid(bad)) << bad;
  }
}

TEST(module_folder, a_library_loaded_through_a_link_finds_the_links_folder) {
  // This program loads the module nowhere else, so the loader records the
  // link's path as its name.
  tq::testing::temp_folder folder("tq_module_folder");
  const auto links = folder / "links with spaces";
  std::filesystem::create_directories(links);
  const auto link = links / "libversioned.so";
  std::filesystem::create_symlink(TQ_TEST_MODULE_VERSIONED, link);
  std::string error;
  const auto module = Module::load(link.string(), &error);
  ASSERT_TRUE(module) << error;
  const void* code = module->symbol("tq_test_answer");
  ASSERT_NE(code, nullptr);
  // The result is the folder of the link, not that of the file it points to.
  EXPECT_EQ(module_folder_of(code), links.string());
}

TEST(module_folder, the_program_and_unknown_addresses) {
  EXPECT_EQ(module_folder_of(reinterpret_cast<const void*>(&GetLastError)),
            std::filesystem::path(TQ_TEST_HANDLES_LIBRARY).parent_path().string());
  // A stack address belongs to no loaded module, so the folder comes back empty.
  int on_the_stack = 0;
  EXPECT_EQ(module_folder_of(&on_the_stack), "");
}

}  // namespace
