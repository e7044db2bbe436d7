/*
 * Packs what a second program should expect of a board into five lines of text and runs this test
 * program again as a child that acts on them. The child opens the board through OpenNI2 while it
 * is unusable, checks the refusal's text, lets the parent free or unplug the board, and opens it
 * again in the same session. Each way out maps to a child_result exit code, which is how the
 * parent learns the step that failed. Messages for a person go to stderr.
 */
#include "openni_child.h"

#include <gtest/gtest.h>

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <sstream>
#include <vector>

#include "usbdev_fixture.h"

#include <OniCAPI.h>
#include "oniutil_testing/openni_session.h"
#include "openni_reports.h"
#include "vocabulary/capture_ids.h"
#include "vocabulary/capture_records.h"

namespace sim::testing {
namespace {

// The lines of the child's argument.
std::vector<std::string> argument_lines() {
  std::vector<std::string> lines;
  std::istringstream text(child_argument());
  // An empty line is kept but the final newline adds none, so an empty fourth field still gives
  // five lines, and an empty argument gives none.
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

bool listed(const std::string& path) {
  bool found = false;
  for (const auto& info : oniutil_testing::DeviceList()) found |= ::strcasecmp(info.uri, path.c_str()) == 0;
  return found;
}

// Ends the child with `code`, OpenNI2 shut down first.
[[noreturn]] void end_child(int code) {
  oniShutdown();
  std::exit(code);
}

// Ends the child after a refused open: whether the refusal held `expected`.
[[noreturn]] void end_refused(const std::string& expected) {
  // Copied before end_child shuts OpenNI2 down.
  const std::string said = oniGetExtendedError();
  std::fprintf(stderr, "child: %s\n", said.c_str());
  end_child(said.find(expected) != std::string::npos ? refused_saying_why : refused_otherwise);
}

const board_kind& kind_named(const std::string& name) {
  for (const auto& kind : board_kinds()) {
    if (kind.name == name) return kind;
  }
  std::fprintf(stderr, "child: no board kind %s\n", name.c_str());
  // A plain exit, not end_child: OpenNI2 has not been started when the kind is looked up.
  std::exit(refused_otherwise);
}

// What an application does with an opened board: finds the kind's icf in
// the icf list, loads it by that name and reads frames.
int use(OniDeviceHandle device, const board_kind& kind) {
  if (!kind.icf.empty()) {
    ConfigFileList list{};
    int size = sizeof list;
    bool found = false;
    if (oniDeviceGetProperty(device, DEVICE_PROPERTY_CONFIG_FILE_LIST, &list, &size) == ONI_STATUS_OK) {
      for (int i = 0; i < list.count; ++i) found |= kind.icf == list.name[i];
    }
    if (!found) return icf_not_listed;
    const char* icf = kind.icf.c_str();
    // The value passed is the pointer to the name, so the size is that of a pointer, not the
    // name's length.
    if (oniDeviceSetProperty(device, DEVICE_PROPERTY_LOAD_CONFIG_FILE, &icf, sizeof icf) != ONI_STATUS_OK) {
      std::fprintf(stderr, "child: %s\n", oniGetExtendedError());
      return icf_not_loaded_by_name;
    }
  }
  OniStreamHandle stream = nullptr;
  if (oniDeviceCreateStream(device, ONI_SENSOR_COLOR, &stream) != ONI_STATUS_OK) return no_frames;
  const int mode = kind.receive_mode;
  // Mode 0 leaves the stream's receive mode untouched and counts as success.
  const bool moded =
      mode == 0 || oniStreamSetProperty(stream, STREAM_PROPERTY_RECEIVE_FRAME_MODE, &mode, sizeof mode) == ONI_STATUS_OK;
  int result = moded && oniStreamStart(stream) == ONI_STATUS_OK ? used : no_frames;
  // Five frames must arrive, each within 20000 ms; the first failure ends the loop.
  for (int i = 0; i < 5 && result == used; ++i) {
    int ready = -1;
    OniFrame* frame = nullptr;
    if (oniWaitForAnyStream(&stream, 1, &ready, 20000) != ONI_STATUS_OK ||
        oniStreamReadFrame(stream, &frame) != ONI_STATUS_OK) {
      result = no_frames;
    } else {
      oniFrameRelease(frame);
    }
  }
  if (result == no_frames) std::fprintf(stderr, "child: %s\n", oniGetExtendedError());
  oniStreamStop(stream);
  oniStreamDestroy(stream);
  return result;
}

}  // namespace

// Run as the second program: the argument is the lines of second_program.
TEST(usbdev_oni_child, use_once_free) {
  const auto lines = argument_lines();
  if (lines.size() != 5) GTEST_SKIP() << "runs as a child of the OpenNI2 tests";
  const std::string& path = lines[0];
  const board_kind& kind = kind_named(lines[1]);
  ASSERT_NO_FATAL_FAILURE(oniutil_testing::StartOpenNI());
  if (!listed(path)) end_child(unlisted);
  const bool unplugged = lines[4] == "unplugged";
  std::optional<openni_reports> reports;
  // Registered before the parent may unplug the board: reports count only from their creation, so
  // a later start could miss the departure and wait for ever.
  if (unplugged) reports.emplace(path);
  OniDeviceHandle device = nullptr;
  if (oniDeviceOpen(path.c_str(), &device) == ONI_STATUS_OK) {
    oniDeviceClose(device);
    end_child(not_refused);
  }
  // Checked before wait_for_parent, while the board is still refused for the first reason.
  if (std::string(oniGetExtendedError()).find(lines[2]) == std::string::npos) end_refused(lines[2]);
  wait_for_parent();
  if (unplugged) {
    // A driver that follows hot plug drops the board from OpenNI2's list.
    if (kind.lists_at_start) {
      wait_for_departure(path);
    } else {
      reports->wait_for(1, 0);
    }
  }
  const bool opened_once_free = oniDeviceOpen(path.c_str(), &device) == ONI_STATUS_OK;
  // An empty fourth line means this open must succeed; otherwise it holds the text its refusal
  // must contain.
  if (opened_once_free && !lines[3].empty()) {
    oniDeviceClose(device);
    end_child(not_refused);
  }
  if (!opened_once_free) {
    if (!lines[3].empty()) end_refused(lines[3]);
    std::fprintf(stderr, "child: %s\n", oniGetExtendedError());
    end_child(refused_otherwise);
  }
  const int result = use(device, kind);
  oniDeviceClose(device);
  end_child(result);
}

int use_once_free_in_child(const second_program& program, const std::function<void()>& free_board) {
  // The order must match the child's lines[0] to lines[4], and no field may contain a newline. A
  // busy KITE board gives the path, "KITE", "in use by another process", an empty line and
  // "plugged".
  const std::string argument = program.path + "\n" + program.kind->name + "\n" + program.refused_saying + "\n" +
                               program.refused_once_free_saying + "\n" +
                               (program.unplugged_once_free ? "unplugged" : "plugged") + "\n";
  return run_child("usbdev_oni_child.use_once_free", argument, free_board);
}

}  // namespace sim::testing
