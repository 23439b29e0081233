// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <string>

#include "util/byte_sink.h"

namespace zirlep3 {

// Produces a file's whole content into the sink. Returns "" or why it could
// not; when the sink itself failed, the sink's reason is reported instead.
using ContentWriter = std::function<std::string(ByteSink&)>;

// Writes the file that `path` leads to, links followed as the kernel follows
// them, so that it stays what it was:
// - replaced whole (a temporary file in the same folder, synced, renamed into
//   place) when that keeps everything the old file was: a regular file with
//   one link, owned by the user, whose group, access ACL and extended
//   attributes the new file can be given;
// - otherwise written in place (truncated, written, synced) when the file
//   itself may be written: a file with other links, another user's writable
//   file, a file in a folder that refuses a new name, a pipe, a device, a
//   name for an open descriptor such as /dev/stdout;
// - otherwise refused, the file untouched.
// A new file is made with mode 0666 less what the umask or the folder's
// default ACL take away, and appears only once it is complete.
// Returns "" or the reason ("Permission denied"), without the file's name.
std::string write_file(const std::string& path, const ContentWriter& writer);

// Writes to a descriptor the program already holds (standard output) as a stream.
std::string write_to_descriptor(int fd, const ContentWriter& writer);

}  // namespace zirlep3
