#include <gtest/gtest.h>

#include "tessera/testing/camera_fixture.h"

namespace tessera {
namespace {

using testing::camera_fixture;

class camera_creation : public camera_fixture {};

TEST_F(camera_creation, each_family_starts_in_its_default_configuration) {
  for (const auto family : {"tq720a", "tq280", "tq590a"}) {
    SCOPED_TRACE(family);
    auto* handle = create(family);
    ASSERT_NE(handle, nullptr);
    auto& camera = camera_fixture::camera(handle);
    EXPECT_TRUE(camera.handler().has_current_configuration());
    EXPECT_EQ(camera.handler().current_uid(), camera.default_uid(true));
  }
}

}  // namespace
}  // namespace tessera
