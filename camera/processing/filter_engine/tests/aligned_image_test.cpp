/*
 * Checks the storage behind aligned_image: when it takes a block, how it is aligned and filled,
 * that copies are independent, and how impossible sizes fail.
 */
#include "aligned_image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

namespace tessera {
namespace {

template <typename T>
class aligned_image_test : public ::testing::Test {};
using element_types = ::testing::Types<std::uint16_t, float>;
// Runs each test below once for 16-bit integers and once for floats.
TYPED_TEST_SUITE(aligned_image_test, element_types);

TYPED_TEST(aligned_image_test, empty_image_has_null_data_and_takes_no_block) {
  // Compared as a difference, so blocks held elsewhere do not matter; both images are still alive
  // at the second reading.
  const auto blocks = filter::allocated_block_count();
  aligned_image<TypeParam> image(0, 0);
  EXPECT_EQ(image.data(), nullptr);
  EXPECT_EQ(image.count(), 0u);
  aligned_image<TypeParam> copy(image);
  EXPECT_EQ(copy.data(), nullptr);
  EXPECT_EQ(filter::allocated_block_count(), blocks);
}

TYPED_TEST(aligned_image_test, fill_copy_and_assignment_keep_values_on_aligned_storage) {
  aligned_image<TypeParam> image(5, 3, TypeParam{7});
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(image.data()) % 16, 0u);
  EXPECT_EQ(image.count(), 15u);
  image[14] = TypeParam{9};
  aligned_image<TypeParam> copy(image);
  // A copy must own its own block, otherwise a write to one image would show in the other.
  EXPECT_NE(copy.data(), image.data());
  EXPECT_EQ(copy[0], TypeParam{7});
  EXPECT_EQ(copy[14], TypeParam{9});
  aligned_image<TypeParam> assigned(1, 1, TypeParam{0});
  assigned = copy;
  EXPECT_EQ(assigned.width(), 5u);
  EXPECT_EQ(assigned.height(), 3u);
  EXPECT_EQ(assigned[14], TypeParam{9});
  const auto view = assigned.view();
  EXPECT_EQ(view.count, 15u);
  EXPECT_EQ(view.data, assigned.data());
}

// Zero takes a shorter road than other values; both reach every element,
// and a negative zero keeps its sign.
TYPED_TEST(aligned_image_test, a_fill_value_reaches_every_element) {
  const TypeParam values[] = {TypeParam{0}, TypeParam{7}, std::numeric_limits<TypeParam>::max(),
                              static_cast<TypeParam>(-0.0f)};
  for (const TypeParam value : values) {
    const aligned_image<TypeParam> image(33, 17, value);
    for (std::uint64_t k = 0; k < image.count(); ++k) {
      // Compares bytes because -0.0f == 0.0f is true and would hide a lost sign.
      ASSERT_EQ(std::memcmp(&image[k], &value, sizeof(TypeParam)), 0) << "element " << k;
    }
  }
}

TYPED_TEST(aligned_image_test, sizes_beyond_the_signed_byte_range_are_bad_allocations) {
  // 2^32 x 2^32 is 2^64, which wraps to 0 in 64 bits, so an unchecked product would pass for an
  // empty image.
  const std::uint64_t huge = std::uint64_t{1} << 32;
  try {
    aligned_image<TypeParam> image(huge, huge);
    FAIL() << "no exception";
  } catch (const std::bad_alloc& error) {
    EXPECT_STREQ(error.what(), "bad allocation");
  }
  // Here the element count still fits in 64 bits, and only the multiplication by the element size
  // overflows.
  EXPECT_THROW((aligned_image<TypeParam>(std::numeric_limits<std::uint64_t>::max(), 1)), std::bad_alloc);
}

}  // namespace
}  // namespace tessera
