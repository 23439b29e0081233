// SPDX-License-Identifier: MIT
#include "util/stream_name.h"

#include <windows.h>

#include "util/wide_text.h"

namespace zirlep3 {

// A device (NUL, CON, COM1, \\.\...) or a pipe is a stream; Windows tells by
// the kind of handle the name opens. Opening asks for no access, so nothing
// is read, written or locked.
bool names_a_stream(const std::string& path) {
  const std::optional<std::wstring> wide = widen(path);
  if (!wide || wide->empty()) return false;
  const HANDLE h = ::CreateFileW(wide->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const DWORD type = ::GetFileType(h);
  ::CloseHandle(h);
  return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
}

// Windows has no names for open descriptors.
bool through_descriptor_name(const std::string&) { return false; }

}  // namespace zirlep3
