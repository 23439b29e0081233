// SPDX-License-Identifier: MIT
#include "drivers/kms/device_access.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace zirlep3::kms {

namespace {

// Explains in words why opening a device file was refused. The overload for a path gathers the
// file's owner, group, mode and access list and the process's effective user and groups, then
// passes them to the overload that works on these values alone and makes no system calls. That one
// picks the single class of permission bits that applies to the user and words the answer from it.
std::string octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

}  // namespace

std::string why_refused(const DeviceRights& device, const UserRights& user) {
  const std::string group = device.group_name;
  std::string what = "it is " + device.owner_name + ":" + group + " " + octal(device.mode);
  // The open is for reading and writing, so a class must have both bits; read alone does not
  // count.
  constexpr mode_t kOwnerRw = S_IRUSR | S_IWUSR, kGroupRw = S_IRGRP | S_IWGRP, kOtherRw = S_IROTH | S_IWOTH;
  const bool in_group = std::find(user.groups.begin(), user.groups.end(), device.group) != user.groups.end();
  // The kernel looks at one class of bits: the owner's, else the group's, else the others'.
  if (user.user == 0) {
    what += ": root is not held to the mode, so something other than it refuses root, such as a security module";
  } else if (user.user == device.owner) {
    // The owner is judged by the owner's bits alone: with mode 0060 the owner is refused even as a
    // member of the group.
    if ((device.mode & kOwnerRw) != kOwnerRw) what += ", which does not let even its owner read and write it";
    else what += ": something other than its mode refuses it, such as a security module";
  } else if (in_group) {
    if ((device.mode & kGroupRw) != kGroupRw)
      what += ", which does not let its group read and write it (the user is in group " + group + ")";
    else what += " and the user is in group " + group + ": something other than its mode refuses it";
  } else if ((device.mode & kOtherRw) == kOtherRw) {
    what += ": something other than its mode refuses it, such as a security module";
  } else if ((device.mode & kGroupRw) == kGroupRw) {
    what += " and the user is not in group " + group;
  } else {
    // Reached when neither the group nor others have both bits, as with 0600 or 0640.
    what += ", so only " + device.owner_name + " may open it";
  }
  // A login manager lets the active session's user in through an access list.
  if (device.has_access_list) what += "; its access list does not let the user in either";
  return what;
}

std::string why_refused(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  DeviceRights device;
  device.owner = st.st_uid;
  device.group = st.st_gid;
  device.mode = st.st_mode & 07777;
  const passwd* owner = ::getpwuid(st.st_uid);
  // An id without an account entry is shown as its number; the group below is treated the same
  // way.
  device.owner_name = owner ? owner->pw_name : std::to_string(st.st_uid);
  const group* g = ::getgrgid(st.st_gid);
  device.group_name = g ? g->gr_name : std::to_string(st.st_gid);
  // A size of 0 asks only for the attribute's length, so no buffer is needed. A missing attribute
  // gives -1, which counts as no list.
  device.has_access_list = ::getxattr(path.c_str(), "system.posix_acl_access", nullptr, 0) > 0;
  UserRights user;
  user.user = ::geteuid();
  const int count = ::getgroups(0, nullptr);
  if (count > 0) {
    user.groups.resize(static_cast<std::size_t>(count));
    // Shrinks to the number really stored; a failed call returns -1 and leaves no groups.
    user.groups.resize(static_cast<std::size_t>(std::max(0, ::getgroups(count, user.groups.data()))));
  }
  // getgroups need not include the effective group. A duplicate does no harm, as the list is only
  // searched.
  user.groups.push_back(::getegid());
  return why_refused(device, user);
}

}  // namespace zirlep3::kms
