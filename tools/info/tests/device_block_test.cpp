/*
 * Covers a module that vanishes between being listed and being reported. The listing's record
 * still supplies the identity lines, while opening the control interface fails and gives the error
 * line.
 */
#include "device/tq720_enumerator.h"
#include "info_fixture.h"

namespace tessera::testing {
namespace {

using device_block_test = info_fixture;

TEST_F(device_block_test, a_module_unplugged_after_the_listing_closes_its_block_with_the_error) {
  const auto uri = sim::rack::instance().plug("tq720a");
  tq720_enumerator enumerator(nullptr, nullptr, nullptr, "");
  enumerator.start(nullptr);
  tq720_device_t** list = nullptr;
  std::size_t count = 0;
  ASSERT_TRUE(enumerator.get_device_list(&list, &count, nullptr));
  ASSERT_EQ(count, 1u);
  sim::rack::instance().unplug(uri);

  // Starting from true means that the later check passes only if the call really returned false; a
  // throw would leave it unchanged.
  bool complete = true;
  EXPECT_NO_THROW(complete = print_device_block(enumerator, *list[0], out_, err_));
  EXPECT_FALSE(complete);
  EXPECT_EQ(err_.str(),
            "tq720_info: " + uri + ": Failed to open control interface: DeviceOpen: Couldn't open device '" + uri + "'\n");
  EXPECT_TRUE(out_.str().starts_with("--------------------------\nDevice info:\n\n\tvid: 0x7e2b\n"));
  EXPECT_TRUE(out_.str().ends_with("\tstream path: \"" + uri + "\"\n--------------------------\n"));
  // The device's pointer is read from the list, so the list goes last.
  tq720_enumerator::release_device(list[0]);
  tq720_enumerator::release_device_list(list);
}

}  // namespace
}  // namespace tessera::testing
