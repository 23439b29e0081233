// SPDX-License-Identifier: MIT
// Why the console could not open a DRM device: what the device's owner, group
// and mode and the user's groups tell, never a guess.
#include <gtest/gtest.h>

#include <string>

#include "drivers/kms/device_access.h"

namespace zirlep3::kms {
namespace {

constexpr gid_t kVideo = 44;
constexpr uid_t kUser = 1000;

DeviceRights device(mode_t mode, gid_t group = kVideo, bool access_list = false) {
  return {0, group, mode, "root", group == kVideo ? "video" : "root", access_list};
}

std::string reason(const DeviceRights& d, uid_t user, std::initializer_list<gid_t> groups) {
  return why_refused(d, UserRights{user, groups});
}

TEST(ConsoleAccess, TheReasonIsWhatTheModeAndTheGroupsSay) {
  // 0600 root:video, a user in group video.
  EXPECT_EQ(reason(device(0600), kUser, {100, kVideo}),
            "it is root:video 0600, which does not let its group read and write it (the user is in group video)");
  // 0660 root:video, a user in no group video.
  EXPECT_EQ(reason(device(0660), kUser, {100}), "it is root:video 0660 and the user is not in group video");
  // 0600 root:root, a user in no group of it.
  EXPECT_EQ(reason(device(0600, 0), kUser, {100}), "it is root:root 0600, so only root may open it");
  // The access list a login manager gives the active session's user.
  EXPECT_EQ(reason(device(0660, kVideo, true), kUser, {100}),
            "it is root:video 0660 and the user is not in group video; its access list does not let the user in "
            "either");
  // Rights the mode grants, refused all the same.
  EXPECT_EQ(reason(device(0660), kUser, {kVideo}),
            "it is root:video 0660 and the user is in group video: something other than its mode refuses it");
  EXPECT_EQ(reason(device(0666), kUser, {100}),
            "it is root:video 0666: something other than its mode refuses it, such as a security module");
  EXPECT_EQ(reason(device(0200), kUser, {100}), "it is root:video 0200, so only root may open it");
  EXPECT_EQ(reason({kUser, kVideo, 0200, "ann", "video", false}, kUser, {100}),
            "it is ann:video 0200, which does not let even its owner read and write it");
  EXPECT_EQ(reason(device(0600), 0, {0}),
            "it is root:video 0600: root is not held to the mode, so something other than it refuses root, such as "
            "a security module");
}

}  // namespace
}  // namespace zirlep3::kms
