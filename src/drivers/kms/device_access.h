// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace zirlep3::kms {

// What the kernel sees of a device file when it decides who may open it.
struct DeviceRights {
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;            // the permission bits
  std::string owner_name;     // "root", or the number
  std::string group_name;     // "video", or the number
  bool has_access_list = false;  // an ACL beyond the mode bits
};

// What the kernel sees of the user: the effective user and every group.
struct UserRights {
  uid_t user = 0;
  std::vector<gid_t> groups;
};

// Why a user with `user` rights was refused a read-write open of a device
// with `device` rights, as the mode bits and the groups tell it: "it is
// root:video 0600, so only root may open it".
std::string why_refused(const DeviceRights& device, const UserRights& user);

// The same, for the device at `path` and the user running the program; ""
// when the device cannot even be looked at.
std::string why_refused(const std::string& path);

}  // namespace zirlep3::kms
