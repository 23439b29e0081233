// SPDX-License-Identifier: MIT
#include "util/file_writer.h"

#include <io.h>
#include <windows.h>

#include <cstring>
#include <cwchar>
#include <memory>
#include <utility>

#include "util/wide_text.h"

namespace zirlep3 {

namespace {

constexpr std::size_t kBufferSize = std::size_t{1} << 16;

// The reasons a user meets most, in the same words as on other systems;
// the rest in the system's own.
std::string error_text(DWORD err) {
  switch (err) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return "Permission denied";
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME: return "No such file or directory";
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY: return "Invalid argument";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return "No space left on device";
    case ERROR_WRITE_PROTECT: return "Read-only file system";
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return "Cannot allocate memory";
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: return "Broken pipe";
    default: break;
  }
  wchar_t* text = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, err, 0,
      reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string line = n > 0 ? narrow(std::wstring_view(text, n)) : std::string();
  if (text) ::LocalFree(text);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ' || line.back() == '.'))
    line.pop_back();
  return line.empty() ? "error " + std::to_string(err) : line;
}

// Owns one handle and closes it when it goes.
class Handle {
 public:
  explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { close(); }
  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != INVALID_HANDLE_VALUE; }
  void reset(HANDLE h) {
    close();
    h_ = h;
  }
  bool close() {
    const bool ok = h_ == INVALID_HANDLE_VALUE || ::CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE h_;
};

// Buffers the writer's many small pieces into large writes.
class HandleSink final : public ByteSink {
 public:
  explicit HandleSink(HANDLE h) : h_(h), buffer_(new (std::nothrow) unsigned char[kBufferSize]) {
    if (!buffer_) error_ = ERROR_NOT_ENOUGH_MEMORY;
  }

  bool write(const void* data, std::size_t size) override {
    if (error_) return false;
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (used_ + size > kBufferSize && !flush()) return false;
    if (size >= kBufferSize) return put(bytes, size);
    std::memcpy(buffer_.get() + used_, bytes, size);
    used_ += size;
    return true;
  }

  bool flush() {
    if (error_) return false;
    const std::size_t n = std::exchange(used_, 0);
    return n == 0 || put(buffer_.get(), n);
  }

  DWORD error() const { return error_; }

 private:
  bool put(const unsigned char* bytes, std::size_t size) {
    while (size > 0) {
      const DWORD piece = size > (DWORD{1} << 30) ? (DWORD{1} << 30) : static_cast<DWORD>(size);
      DWORD written = 0;
      if (!::WriteFile(h_, bytes, piece, &written, nullptr)) return fail(::GetLastError());
      if (written == 0) return fail(ERROR_WRITE_FAULT);
      bytes += written;
      size -= written;
    }
    return true;
  }

  bool fail(DWORD err) {
    error_ = err;
    return false;
  }

  HANDLE h_;
  std::unique_ptr<unsigned char[]> buffer_;
  std::size_t used_ = 0;
  DWORD error_ = 0;
};

// Runs the writer into the sink; the sink's failure names the real cause.
std::string produce(const ContentWriter& writer, HandleSink& sink) {
  std::string reason = sink.error() ? std::string() : writer(sink);
  if (reason.empty()) sink.flush();
  if (sink.error()) return error_text(sink.error());
  return reason;
}

// The folder part of `path`, with its separator ("" for the current folder).
std::wstring folder_of(const std::wstring& path) {
  const std::size_t cut = path.find_last_of(L"\\/:");
  return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut + 1);
}

// A new, empty file beside the target, opened for writing alone; nobody else
// may open it while it is written.
std::wstring create_temporary(const std::wstring& folder, Handle& file, DWORD& err) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned int random = 0;
    if (rand_s(&random) != 0) random = ::GetTickCount() ^ (::GetCurrentProcessId() << 16) ^ static_cast<unsigned>(attempt);
    wchar_t name[32];
    std::swprintf(name, std::size(name), L".zirlep3-%08x.tmp", random);
    const std::wstring path = folder + name;
    file.reset(::CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                             nullptr));
    if (file) return path;
    err = ::GetLastError();
    if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) return std::wstring();
  }
  return std::wstring();
}

// The full path of `path`: the temporary goes into the same folder, and
// ReplaceFileW is given names that no current folder can change.
std::wstring full_path(const std::wstring& path) {
  const DWORD n = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring full(n, L'\0');
  const DWORD used = ::GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
  if (used == 0 || used >= n) return path;
  full.resize(used);
  return full;
}

// Writes into a temporary in the target's folder, flushes it to the disk,
// then puts it in the target's place: ReplaceFileW over an old file, which
// keeps that file's ACL, attributes and streams, or a write-through move for a
// new one. Whatever fails, the temporary goes and the target stays as it was.
std::string replace_or_create(const std::wstring& target, bool exists, const ContentWriter& writer) {
  Handle file;
  DWORD err = 0;
  const std::wstring temp = create_temporary(folder_of(target), file, err);
  if (temp.empty()) return error_text(err ? err : ERROR_FILE_EXISTS);
  HandleSink sink(file.get());
  std::string reason = produce(writer, sink);
  if (reason.empty() && !::FlushFileBuffers(file.get())) reason = error_text(::GetLastError());
  if (!file.close() && reason.empty()) reason = error_text(::GetLastError());
  if (reason.empty()) {
    const BOOL moved = exists ? ::ReplaceFileW(target.c_str(), temp.c_str(), nullptr,
                                               REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
                              : ::MoveFileExW(temp.c_str(), target.c_str(),
                                              MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!moved) reason = error_text(::GetLastError());
  }
  if (!reason.empty()) ::DeleteFileW(temp.c_str());
  return reason;
}

}  // namespace

// A write on Windows does not wait for a reader: `cancelled` is not asked.
std::string write_to_descriptor(int fd, const ContentWriter& writer, const CancelCheck&) {
  // The handle behind the descriptor is written directly, so no text mode
  // of the C library can turn a byte of the picture into two.
  const auto h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE || h == nullptr) return error_text(ERROR_INVALID_HANDLE);
  HandleSink sink(h);
  return produce(writer, sink);
}

std::string write_file(const std::string& path, const ContentWriter& writer, const CancelCheck&) {
  if (path.empty()) return error_text(ERROR_FILE_NOT_FOUND);
  const std::optional<std::wstring> wide = widen(path);
  if (!wide) return "the name is not valid UTF-8";
  const DWORD attributes = ::GetFileAttributesW(wide->c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD err = ::GetLastError();
    if (err != ERROR_FILE_NOT_FOUND) return error_text(err);
    return replace_or_create(full_path(*wide), false, writer);
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return "Is a directory";
  // Whether the file may be written is its own say, as for `copy`: a
  // read-only file is refused, not replaced.
  if (attributes & FILE_ATTRIBUTE_READONLY) return error_text(ERROR_ACCESS_DENIED);
  Handle file(::CreateFileW(wide->c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return error_text(::GetLastError());
  // A device (NUL, CON, COM1) or a pipe is written as a stream.
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) {
    HandleSink sink(file.get());
    return produce(writer, sink);
  }
  file.close();
  return replace_or_create(full_path(*wide), true, writer);
}

}  // namespace zirlep3
