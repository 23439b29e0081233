// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace zirlep3 {

// Whether `path` leads to a stream rather than to a file of its own name: a
// pipe, a device or a socket, or anything reached through the name of an open
// descriptor (/dev/stdout, /dev/fd/N, /proc/self/fd/N), which the kernel
// resolves by the descriptor, not by a name in a folder.
bool names_a_stream(const std::string& path);

// Whether the kernel reaches `path` through such a descriptor's name. Only
// meaningful for a path that can be opened.
bool through_descriptor_name(const std::string& path);

}  // namespace zirlep3
