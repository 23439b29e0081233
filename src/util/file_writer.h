// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <string>

#include "util/byte_sink.h"

namespace zirlep3 {

// Whether the run was broken off; empty for never.
using CancelCheck = std::function<bool()>;

// Produces a file's whole content into the sink. Returns "" or why it could
// not; when the sink itself failed, the sink's reason is reported instead.
using ContentWriter = std::function<std::string(ByteSink&)>;

// Writes the file that `path` leads to, links followed as the kernel follows
// them, so that it is the whole new content or stays what it was:
// - replaced whole (a temporary file in the same folder, synced, renamed into
//   place) when that keeps everything the old file was: a regular file with
//   one link, owned by the user, whose group, access ACL and extended
//   attributes the new file can be given. Writers at once end as `mv` would:
//   the last rename wins, and a writer that finds another's new file in place
//   replaces it where it is what this one keeps of the old file (else "the
//   file was replaced by another while it was written");
// - otherwise written in place when the file itself may be written: a file
//   with other links, another user's writable file, a file in a folder that
//   refuses a new name, a name for an open descriptor such as /dev/stdout.
//   The content is made first; then, under the file's lock (writers in place
//   take turns), its size is checked against the file size limit and its
//   room reserved before the old bytes are written over and the rest cut;
// - a pipe, a device or a socket is written as a stream;
// - otherwise refused, the file untouched.
// A new file is made with mode 0666 less what the umask or the folder's
// default ACL take away, and appears only once it is complete; a writer
// that finds the name taken meanwhile replaces it. A temporary file that has
// a name is removed before a signal ends the program (SIGHUP, SIGQUIT and
// the others whose default ends it), unless the program ignores or handles
// that signal. The caller should ignore SIGXFSZ, which then fails the write
// with "File too large".
// `cancelled`, where given, is asked while the write waits for a pipe or
// another writer (SIGINT and SIGTERM, which set the program's break, are let
// in during the wait): once it holds, the wait is given up with
// "interrupted". It is not heeded once old bytes are being written over.
// Returns "" or the reason ("Permission denied"), without the file's name.
std::string write_file(const std::string& path, const ContentWriter& writer,
                       const CancelCheck& cancelled = {});

// Writes to a descriptor the program already holds (standard output) as a
// stream; `cancelled` ends a wait for room with "interrupted".
std::string write_to_descriptor(int fd, const ContentWriter& writer, const CancelCheck& cancelled = {});

}  // namespace zirlep3
