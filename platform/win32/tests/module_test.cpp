/*
 * Tests loading modules, their attach and detach entries, symbol lookup and file versions. Small
 * test modules do the counting: one keeps its attaches in a static variable, another in
 * environment variables that survive its unloading. Repeated loads of one file share a single
 * attach, and the detach comes when the last Module object for it goes. The environment counts
 * carry over between tests in the same process.
 */
#include "tq/win32/module.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "source_paths.h"

namespace {

using tq::win32::FileVersion;
using tq::win32::Module;

TEST(module, loads_calls_attach_and_finds_its_own_symbols) {
  std::string error;
  auto module = Module::load(TQ_TEST_MODULE_VERSIONED, &error);
  ASSERT_TRUE(module) << error;
  EXPECT_EQ(module->path(), TQ_TEST_MODULE_VERSIONED);
  auto answer = reinterpret_cast<int (*)()>(module->symbol("tq_test_answer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  auto attaches = reinterpret_cast<int (*)()>(module->symbol("tq_test_attaches"));
  ASSERT_NE(attaches, nullptr);
  // The counter lives inside the module, so 1 shows that load() ran the attach entry before
  // returning.
  EXPECT_EQ(attaches(), 1);
  {
    auto again = Module::load(TQ_TEST_MODULE_VERSIONED);  // already in the process: no second attach
    ASSERT_TRUE(again);
    EXPECT_EQ(attaches(), 1);
  }
  EXPECT_EQ(module->symbol("no_such_symbol"), nullptr);
  EXPECT_EQ(module->symbol("malloc"), nullptr);  // a dependency's export is not the module's
  EXPECT_EQ(module->symbol(nullptr), nullptr);
}

TEST(module, a_refused_attach_fails_the_load_with_the_modules_reason) {
  std::string error;
  EXPECT_FALSE(Module::load(TQ_TEST_MODULE_REFUSES, &error));
  // The reason is made of a fixed prefix, the module's path and the text returned by its
  // tq_module_refusal.
  EXPECT_EQ(error, std::string("module refused to attach: ") + TQ_TEST_MODULE_REFUSES + ": the test module says no");
  EXPECT_FALSE(Module::load(TQ_TEST_MODULE_REFUSES));  // no error text asked for
}

TEST(module, a_missing_file_fails_with_a_reason) {
  std::string error;
  // The backslash is deliberate: the error must name the path with a forward slash.
  EXPECT_FALSE(Module::load("/nonexistent\\libnothing.so", &error));
  EXPECT_NE(error.find("/nonexistent/libnothing.so"), std::string::npos) << error;  // the native path was tried
}

TEST(module, reads_the_file_version) {
  const auto version = tq::win32::read_file_version(TQ_TEST_MODULE_VERSIONED);
  ASSERT_TRUE(version);
  EXPECT_EQ(version->major, 1);
  EXPECT_EQ(version->minor, 2);
  EXPECT_EQ(version->build, 3);
  EXPECT_EQ(version->revision, 4);
  EXPECT_FALSE(tq::win32::read_file_version(TQ_TEST_MODULE_REFUSES));  // loads, but has no version
  EXPECT_FALSE(tq::win32::read_file_version("/nonexistent/lib.so"));
}

TEST(module, parses_version_texts) {
  // 65535 is the largest value a part may hold; 65536 is among the rejected texts below.
  const auto v = tq::win32::parse_file_version("65535.0.10.7");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 65535);
  EXPECT_EQ(v->build, 10);
  // Exactly four numeric parts are required; missing, extra or empty parts, signs and trailing
  // blanks all fail.
  for (const char* bad : {"1.2.3", "1.2.3.4.5", "1.2.3.65536", "a.b.c.d", "1..2.3", "1.2.3.4 ", "", "-1.2.3.4"}) {
    EXPECT_FALSE(tq::win32::parse_file_version(bad)) << bad;
  }
  EXPECT_FALSE(tq::win32::parse_file_version(nullptr));
}

}  // namespace

TEST(module, detaches_once_when_the_last_module_goes) {
  ::unsetenv("TQ_TEST_ATTACHES");
  ::unsetenv("TQ_TEST_DETACHES");
  // An unset variable counts as 0, which is the state after the two unsetenv calls.
  auto count = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::atoi(value) : 0;
  };
  {
    auto first = Module::load(TQ_TEST_MODULE_DETACHES);
    ASSERT_TRUE(first);
    {
      auto second = Module::load(TQ_TEST_MODULE_DETACHES);
      ASSERT_TRUE(second);
    }
    // second has gone, but first still holds the module, so no detach may have run yet.
    EXPECT_EQ(count("TQ_TEST_DETACHES"), 0);
  }
  EXPECT_EQ(count("TQ_TEST_ATTACHES"), 1);
  EXPECT_EQ(count("TQ_TEST_DETACHES"), 1);
  auto again = Module::load(TQ_TEST_MODULE_DETACHES);  // brought in anew: attached again
  EXPECT_EQ(count("TQ_TEST_ATTACHES"), 2);
}

// What a caller hands a library reaches it before its attach runs, through
// the library's own exports, and only when the attach runs.
TEST(module, calls_before_attach_with_its_own_exports_only_when_it_attaches) {
  // Reads the count from the environment because it must be available before the module is loaded.
  auto attaches = [] {
    const char* value = std::getenv("TQ_TEST_ATTACHES");
    return value != nullptr ? std::atoi(value) : 0;
  };
  // Earlier tests may have raised the count, so the checks are relative. If it starts at 2, seen
  // must be {2} and the final count 3.
  const int before = attaches();
  std::vector<int> seen;  // the attaches counted when it was called
  const Module::BeforeAttach note = [&](const Module::Symbols& symbols) {
    EXPECT_NE(symbols("tq_module_detach"), nullptr);
    EXPECT_EQ(symbols("malloc"), nullptr);  // a dependency's export is not the library's
    seen.push_back(attaches());
  };
  auto first = Module::load(TQ_TEST_MODULE_DETACHES, nullptr, note);
  ASSERT_TRUE(first);
  auto second = Module::load(TQ_TEST_MODULE_DETACHES, nullptr, note);  // attached already
  ASSERT_TRUE(second);
  // One entry shows that the second load skipped the callback; its value, equal to before, shows
  // that the callback ran ahead of the attach.
  EXPECT_EQ(seen, std::vector<int>{before});
  EXPECT_EQ(attaches(), before + 1);
}
