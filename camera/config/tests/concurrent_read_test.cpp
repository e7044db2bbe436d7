#include <thread>

#include <gtest/gtest.h>

#include "config/bundle/zip_reader.h"
#include "generated_data.h"

namespace tessera {
namespace {

// Several threads read the same and different members of one reader, in
// both the file and the memory form; every result equals a single-threaded
// read.
TEST(ZipReaderConcurrency, ThreadsSeeWhatOneThreadSees) {
  const auto archive_path = testing::data_dir() / "builtin_bundle.zip";
  const auto archive = testing::file_bytes(archive_path);
  std::vector<std::string> members;
  for (const auto& member : testing::manifest()["members"]) {
    members.push_back(member["path"].get<std::string>());
  }
  zip::zip_reader reference(archive_path);
  std::map<std::string, std::vector<std::uint8_t>> expected;
  for (const auto& member : members) {
    expected[member] = reference.read(member).bytes;
  }
  zip::zip_reader file_form(archive_path);
  zip::zip_reader memory_form(archive);
  constexpr int thread_count = 6;
  std::vector<std::vector<std::string>> mismatches(thread_count);
  std::vector<std::thread> threads;
  for (int thread = 0; thread < thread_count; ++thread) {
    threads.emplace_back([&, thread] {
      for (std::size_t step = 0; step < members.size(); ++step) {
        // Even threads share one order, odd threads walk another.
        const auto& member = members[(thread % 2 == 0 ? step : step * 7 + 3) % members.size()];
        for (auto* reader : {&file_form, &memory_form}) {
          const auto result = reader->read(member);
          if (!result.ok || result.bytes != expected[member]) {
            mismatches[thread].push_back(member);
          }
        }
        if (memory_form.read("configurations.bin").bytes != expected["configurations.bin"]) {
          mismatches[thread].push_back("configurations.bin");
        }
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  for (const auto& found : mismatches) {
    EXPECT_TRUE(found.empty()) << found.front();
  }
}

}  // namespace
}  // namespace tessera
