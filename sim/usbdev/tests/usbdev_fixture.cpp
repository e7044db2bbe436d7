#include "usbdev_fixture.h"

#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "tq/usb/usb_device.h"

extern char** environ;

namespace sim::testing {

namespace {

constexpr const char* child_variable = "TQ_USBDEV_CHILD";

// Never destroyed: libusb's threads read the test bed until the program ends.
usb_testbed* made_testbed = nullptr;

}  // namespace

usb_testbed& testbed() {
  static auto* bed = made_testbed = new usb_testbed;
  return *bed;
}

void remove_testbed_folder() {
  if (made_testbed == nullptr) return;
  std::error_code ignored;
  std::filesystem::remove_all(made_testbed->folder(), ignored);
}

device_watch::device_watch() {
  subscription_ = tq::usb::subscribe_devices([this](const tq::usb::device_event& e) {
    std::lock_guard lock(mutex_);
    events_.push_back(e);
    changed_.notify_all();
  });
}

tq::usb::device_event device_watch::next() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !events_.empty(); });
  auto e = events_.front();
  events_.erase(events_.begin());
  return e;
}

tq::usb::device_event device_watch::next_at(const usb_location& at) {
  const std::string port_path = std::to_string(at.bus) + "-" + std::to_string(at.port);
  for (;;) {
    auto e = next();
    if (e.device != nullptr && e.device->port_path() == port_path) return e;
  }
}

std::string wait_for_interface(const tq::usb::interface_class& cls, const usb_location& at) {
  const std::string port_path = std::to_string(at.bus) + "-" + std::to_string(at.port);
  const auto on_the_board = [&](const tq::usb::interface_entry& entry) {
    return entry.device != nullptr && entry.device->port_path() == port_path;
  };
  std::mutex mutex;
  std::condition_variable changed;
  std::string path;
  std::vector<tq::usb::interface_entry> present;
  auto subscription = tq::usb::subscribe_interfaces(
      {cls.guid, {}, {}},
      [&](const tq::usb::interface_event& e) {
        std::lock_guard lock(mutex);
        if (e.kind == tq::usb::event_kind::arrived && on_the_board(e.entry)) path = e.entry.path;
        changed.notify_all();
      },
      &present);
  std::unique_lock lock(mutex);
  const auto found = std::find_if(present.begin(), present.end(), on_the_board);
  if (found != present.end()) return found->path;
  changed.wait(lock, [&] { return !path.empty(); });
  return path;
}

void wait_for_departure(const std::string& path) {
  std::mutex mutex;
  std::condition_variable changed;
  bool gone = false;
  auto subscription = tq::usb::subscribe_interfaces({}, [&](const tq::usb::interface_event& e) {
    std::lock_guard lock(mutex);
    gone |= e.kind == tq::usb::event_kind::left && ::strcasecmp(e.entry.path.c_str(), path.c_str()) == 0;
    changed.notify_all();
  });
  // Subscribed first: a departure after this look is an event.
  if (!tq::usb::find_interface(path)) return;
  std::unique_lock lock(mutex);
  changed.wait(lock, [&] { return gone; });
}

void unplug_and_wait(const std::string& node, const usb_location& at) {
  // Subscribed after the driver host, which subscribed when the board's
  // class started: the host's removal is done when this watch hears it.
  device_watch watch;
  testbed().unplug(node);
  watch.next_at(at);  // the board's only event from here on: its departure
}

int run_child(const std::string& test, const std::string& argument, const std::function<void()>& when_waiting) {
  // The child meets the parent's boards, not its client-library instance: on
  // the same instance its VKR driver would retry with the next number and
  // write it into the build's driver folder for every later program.
  constexpr std::string_view scope_variable = "TQ_IPC_SCOPE=";
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    if (!std::string_view(*e).starts_with(scope_variable)) environment.emplace_back(*e);
  }
  const char* scope = std::getenv("TQ_IPC_SCOPE");
  environment.push_back(std::string(scope_variable) + (scope != nullptr ? scope : "") + ".second_program");
  environment.push_back(std::string(child_variable) + "=" + argument);
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string filter = "--gtest_filter=" + test;
  std::string program = "/proc/self/exe";
  char* argv[] = {program.data(), filter.data(), nullptr};
  pid_t child = 0;
  if (::posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv, envp.data()) != 0) return -1;
  int status = 0;
  for (;;) {
    if (::waitpid(child, &status, WUNTRACED) != child) return -1;
    if (!WIFSTOPPED(status)) break;
    if (when_waiting) when_waiting();
    ::kill(child, SIGCONT);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A stopped child is seen by its parent's wait, which runs the parent's part
// and lets it go on.
void wait_for_parent() { ::raise(SIGSTOP); }

std::string child_argument() {
  const char* value = std::getenv(child_variable);
  return value != nullptr ? value : "";
}

}  // namespace sim::testing
