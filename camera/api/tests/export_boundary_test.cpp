/*
 * Drives exported() with bodies that throw or return, pairing them with the failure kinds
 * runtime_exception, fixed_failure and logged_only. The checks look at what exported() answers, at
 * the error record the caller passed and at the lines a log_capture collected. One capture and one
 * record serve the whole test, so the capture is cleared between kinds and the record is reset
 * before the last step.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "../src/export_boundary.h"
#include "tessera/testing/log_capture.h"

namespace tessera {
namespace {

struct not_a_standard_exception {};

// The answer of each export kind when its body throws, for a standard
// exception with text, one without, and anything else.
TEST(export_boundary, each_kind_answers_its_failure) {
  tessera::testing::log_capture capture;
  tq720_error_details_t error{};
  // The explicit bool matters: a lambda that only throws would otherwise deduce void and leave
  // EXPECT_FALSE nothing to test.
  const auto throwing = [](auto thrown) {
    return [thrown]() -> bool { throw thrown; };
  };

  EXPECT_FALSE(exported(throwing(std::runtime_error("boom")), runtime_exception(&error)));
  EXPECT_EQ(error.code, -1);
  EXPECT_STREQ(error.message, "Runtime exception occurred");
  // An exception whose text is empty is logged like a type outside std::exception, as "Unknown
  // exception"; a null record is accepted.
  EXPECT_FALSE(exported(throwing(std::runtime_error("")), runtime_exception(nullptr)));
  EXPECT_FALSE(exported(throwing(not_a_standard_exception{}), runtime_exception(nullptr)));
  EXPECT_EQ(capture.texts(), (std::vector<std::string>{"Exception occurred - boom",
                                                       "Exception occurred - Unknown exception",
                                                       "Exception occurred - Unknown exception"}));

  // A fixed text for the caller; the reason and the bundle path in the log.
  capture.clear();
  EXPECT_FALSE(exported(throwing(std::bad_alloc()), fixed_failure(&error, "failed to start enumerator", "")));
  EXPECT_STREQ(error.message, "failed to start enumerator");
  EXPECT_FALSE(exported(throwing(std::runtime_error("Failed to open zip")),
                        fixed_failure(&error, "failed to instantiate camera", "/data/bundle.zip")));
  EXPECT_STREQ(error.message, "failed to instantiate camera");
  EXPECT_FALSE(exported(throwing(not_a_standard_exception{}), fixed_failure(nullptr, "failed to start enumerator", "b")));
  // Compares messages() instead of texts(), so the err level is pinned along with the wording.
  EXPECT_EQ(capture.messages(),
            (std::vector<testing::captured_message>{
                {spdlog::level::err, "failed to start enumerator: std::bad_alloc (built-in data bundle)"},
                {spdlog::level::err, "failed to instantiate camera: Failed to open zip (data bundle \"/data/bundle.zip\")"},
                {spdlog::level::err, "failed to start enumerator: Unknown exception (data bundle \"b\")"}}));

  capture.clear();
  exported([]() -> void { throw std::logic_error("void export"); }, logged_only());
  EXPECT_EQ(capture.texts(), (std::vector<std::string>{"Exception occurred - void export"}));

  // The failures above left a code and a text in the record; it is zeroed so that a leftover is
  // not mistaken for something written on success.
  error = {};
  EXPECT_TRUE(exported([] { return true; }, runtime_exception(&error)));
  EXPECT_EQ(error.code, 0);
  EXPECT_EQ(error.message, nullptr) << "a body that returns writes nothing of the boundary's";
}

}  // namespace
}  // namespace tessera
