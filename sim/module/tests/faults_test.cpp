/*
 * Checks injected transfer faults, latency and removal of a module by the statuses its reads and
 * writes return. A fault names its target by position, slave or address, or hits every transfer,
 * and carries the status to answer with. The table test runs the same four reads against each
 * fault on a fresh module, so its rows can be compared.
 */
#include <gtest/gtest.h>

#include "host.h"

namespace sim {
namespace {

using testing::make_module;
using testing::power_up;
using testing::read_bytes;
using testing::select;

// Four reads after the fault is set: two of the EEPROM at 0x50, then two of
// the bridge register 0x100.
std::vector<std::uint32_t> statuses_after(const transfer_fault& fault) {
  auto m = make_module();
  power_up(*m);
  select(*m, 0, 0x50);
  // Added after powering up and selecting, so those transfers are neither failed nor counted, and
  // kth_transfer(2) means the second read below.
  m->add_fault(fault);
  std::vector<std::uint32_t> statuses;
  for (const auto apb : {bridge::window_bus0, bridge::window_bus0, 0x100u, 0x100u}) {
    statuses.push_back(read_bytes(*m, apb, 2).status);
  }
  return statuses;
}

// The expected numbers are raw statuses: 0 is ok, 1 a missing acknowledge and 102 a time-out. A
// slave fault spares the last two reads because they go to a bridge register and address no slave.
TEST(transfer_faults, each_target_fails_the_transfers_it_names) {
  struct fault_case {
    const char* name;
    transfer_fault fault;
    std::vector<std::uint32_t> expected;
  };
  const std::vector<fault_case> cases{
      {"2nd transfer", transfer_fault::kth_transfer(2), {0, 1, 0, 0}},
      {"2nd transfer time-out", transfer_fault::kth_transfer(2, status_timeout), {0, 102, 0, 0}},
      {"slave 0x50", transfer_fault::to_slave(0x50), {1, 1, 0, 0}},
      {"other slave", transfer_fault::to_slave(0x51), {0, 0, 0, 0}},
      {"address 0x100", transfer_fault::to_address(0x100, status_timeout), {0, 0, 102, 102}},
      {"every transfer", transfer_fault::every_transfer(), {1, 1, 1, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(statuses_after(c.fault), c.expected) << c.name;
}

TEST(transfer_faults, cleared_faults_stop_and_failed_transfers_are_journaled) {
  auto m = make_module();
  m->add_fault(transfer_fault::every_transfer(status_timeout));
  EXPECT_EQ(read_bytes(*m, 0x100, 4).status, status_timeout);
  m->clear_faults();
  EXPECT_EQ(read_bytes(*m, 0x100, 4).status, status_ok);
  const auto transfers = m->journal().transfers();
  ASSERT_EQ(transfers.size(), 2u);
  EXPECT_EQ(transfers[0].status, status_timeout);
  // The failed transfer keeps its place in the journal but holds no data.
  EXPECT_TRUE(transfers[0].bytes.empty());
}

TEST(transfer_faults, latency_delays_but_keeps_answers) {
  auto m = make_module();
  m->set_latency(std::chrono::microseconds(10));
  EXPECT_EQ(read_bytes(*m, 0x100, 4).status, status_ok);
}

TEST(module_removal, unplugged_module_answers_1_to_every_transfer) {
  auto m = make_module();
  power_up(*m);
  // With power on and a present slave selected, the refusals below can come only from the removal.
  select(*m, 0, 0x50);
  m->mark_unplugged();
  EXPECT_EQ(read_bytes(*m, bridge::window_bus0, 2).status, status_nack);
  // The bridge's own registers fall silent too, not just the I2C side.
  EXPECT_EQ(read_bytes(*m, 0x100, 4).status, status_nack);
  EXPECT_EQ(testing::write_u32(*m, 0x100, 1), status_nack);
}

}  // namespace
}  // namespace sim
