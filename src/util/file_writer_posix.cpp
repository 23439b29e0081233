// SPDX-License-Identifier: MIT
#include "util/file_writer.h"

#include <acl/libacl.h>
#include <attr/error_context.h>
#include <attr/libattr.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/acl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "util/stream_name.h"
#include "util/unique_fd.h"

namespace zirlep3 {

namespace {

// The kernel's own limit on links in one lookup.
constexpr int kMaxLinks = 40;
constexpr std::size_t kBufferSize = std::size_t{1} << 16;

std::string error_text(int err) { return std::strerror(err); }

// Buffers the writer's many small pieces into large writes. A file written
// in place is truncated only when its first bytes are ready, so a writer that
// fails before producing anything leaves the old content as it was.
class DescriptorSink final : public ByteSink {
 public:
  DescriptorSink(int fd, bool truncate_first)
      : fd_(fd), truncate_(truncate_first), buffer_(new (std::nothrow) unsigned char[kBufferSize]) {
    if (!buffer_) error_ = ENOMEM;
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

  // Writes what is buffered, and truncates a file that got no bytes at all.
  bool finish() {
    if (!flush()) return false;
    return !truncate_ || put(nullptr, 0);
  }

  int error() const { return error_; }

 private:
  bool flush() {
    if (error_) return false;
    const std::size_t n = std::exchange(used_, 0);
    return n == 0 || put(buffer_.get(), n);
  }

  bool put(const unsigned char* bytes, std::size_t size) {
    if (truncate_) {
      truncate_ = false;
      if (::ftruncate(fd_, 0) != 0) return fail(errno);
    }
    while (size > 0) {
      const ssize_t n = ::write(fd_, bytes, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return fail(n < 0 ? errno : EIO);
      bytes += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

  bool fail(int err) {
    error_ = err;
    return false;
  }

  int fd_;
  bool truncate_;
  std::unique_ptr<unsigned char[]> buffer_;
  std::size_t used_ = 0;
  int error_ = 0;
};

// Runs the writer into the sink; the sink's failure names the real cause.
std::string produce(const ContentWriter& writer, DescriptorSink& sink) {
  std::string reason = sink.error() ? std::string() : writer(sink);
  if (reason.empty()) sink.finish();
  if (sink.error()) return error_text(sink.error());
  return reason;
}

// A folder (held open, so that what it is cannot change under the write) and
// a name in it.
struct Place {
  UniqueFd folder;
  std::string name;
};

// "a/b/c" is "a/b" and "c"; "c" is "." and "c"; "/c" is "/" and "c".
std::pair<std::string, std::string> split(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

bool on_proc(int fd) {
  struct statfs fs {};
  return ::fstatfs(fd, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Finds the folder and name that `path` ends at once the links at its end
// are followed, whether that name exists or not: where a new file is made.
// The folders on the way are the kernel's to resolve. A link that another
// user planted in a sticky folder anyone may write to, such as /tmp, is not
// followed: the kernel refuses it too where fs.protected_symlinks is set, and
// this keeps machines where it is not set as safe. Returns 0 or an errno value.
int locate(const std::string& path, Place& place) {
  UniqueFd base;
  std::string rest = path;
  for (int hops = 0;; ++hops) {
    const auto [dir, name] = split(rest);
    UniqueFd folder(::openat(base ? base.get() : AT_FDCWD, dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return errno;
    if (name.empty() || name == "." || name == "..") return EISDIR;
    struct stat st {};
    const bool exists = ::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT) return errno;
    // The descriptor names in /proc are the kernel's alone to follow.
    if (!exists || !S_ISLNK(st.st_mode) || on_proc(folder.get())) {
      place = {std::move(folder), name};
      return 0;
    }
    if (hops == kMaxLinks) return ELOOP;
    struct stat folder_st {};
    if (::fstat(folder.get(), &folder_st) != 0) return errno;
    const bool shared = (folder_st.st_mode & S_ISVTX) && (folder_st.st_mode & S_IWOTH);
    if (shared && st.st_uid != ::geteuid() && st.st_uid != folder_st.st_uid) return EACCES;
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlinkat(folder.get(), name.c_str(), target.data(), target.size());
    if (n < 0) return errno;
    if (static_cast<std::size_t>(n) == target.size()) return ENAMETOOLONG;
    target.resize(static_cast<std::size_t>(n));
    rest = std::move(target);
    base = std::move(folder);
  }
}

// The folder and name of the open file `fd` as the kernel knows them, checked
// to be that very file. False where they cannot be found: the file has no
// name any more, or /proc is not there.
bool real_place(int fd, const struct stat& st, Place& place) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string real(PATH_MAX, '\0');
  const ssize_t n = ::readlink(link.c_str(), real.data(), real.size());
  if (n <= 0 || static_cast<std::size_t>(n) == real.size() || real[0] != '/') return false;
  real.resize(static_cast<std::size_t>(n));
  auto [dir, name] = split(real);
  UniqueFd folder(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat named {};
  if (!folder || name.empty() || ::fstatat(folder.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      !same_file(named, st))
    return false;
  place = {std::move(folder), std::move(name)};
  return true;
}

// A name that fits in any folder that takes names at all, whatever the
// length of the target's.
std::string short_temporary_name() {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char random[8] = {};
  if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
    for (std::size_t i = 0; i < sizeof random; ++i)
      random[i] = static_cast<unsigned char>(::getpid() * 31 + static_cast<int>(i) * 7 + ::rand());
  std::string name = ".zirlep3-";
  for (unsigned char r : random) name += kLetters[r % (sizeof kLetters - 1)];
  return name;
}

// Errors of a folder that does not take a new name, where the file may
// still be written in place.
bool refuses_new_names(int err) { return err == EACCES || err == EPERM || err == EROFS; }

// The file that will become the target. Where the filesystem can, it has no
// name until it is complete, so a write killed outright leaves nothing;
// elsewhere it has a short name of its own, removed when the write fails.
class Temporary {
 public:
  explicit Temporary(int folder) : folder_(folder) {}
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;
  ~Temporary() {
    if (!name_.empty()) ::unlinkat(folder_, name_.c_str(), 0);
  }

  // Returns 0 or an errno value. The kernel applies the umask and the
  // folder's default ACL to `mode`, as for any new file.
  int create(mode_t mode) {
    fd_.reset(::openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    if (fd_) return 0;
    // EOPNOTSUPP: the filesystem has no unnamed files; EISDIR: nor has the kernel.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = short_temporary_name();
      fd_.reset(::openat(folder_, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, mode));
      if (fd_) {
        name_ = std::move(name);
        return 0;
      }
      if (errno != EEXIST) return errno;
    }
    return EEXIST;
  }

  int fd() const { return fd_.get(); }

  // Gives the complete file the name `target`: a name still free when
  // `old` is null, else the name that still holds the file `old`.
  std::string settle(const std::string& target, const struct stat* old) {
    if (name_.empty()) {
      if (!old) return link_to(target);
      // An unnamed file cannot be renamed over another: it is given a short
      // name first, which is there only for the moment of the rename.
      for (int attempt = 0;; ++attempt) {
        std::string name = short_temporary_name();
        const std::string reason = link_to(name);
        if (reason.empty()) {
          name_ = std::move(name);
          break;
        }
        if (reason != error_text(EEXIST) || attempt == 100) return reason;
      }
    }
    if (old) {
      struct stat now {};
      if (::fstatat(folder_, target.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !same_file(now, *old))
        return "the file was replaced by another while it was written";
      if (::renameat(folder_, name_.c_str(), folder_, target.c_str()) != 0) return error_text(errno);
    } else if (::renameat2(folder_, name_.c_str(), folder_, target.c_str(), RENAME_NOREPLACE) != 0) {
      if (errno != EINVAL && errno != ENOSYS) return error_text(errno);
      // A filesystem without the no-replace flag: the name was free a moment ago.
      struct stat now {};
      if (::fstatat(folder_, target.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0) return error_text(EEXIST);
      if (::renameat(folder_, name_.c_str(), folder_, target.c_str()) != 0) return error_text(errno);
    }
    name_.clear();
    return {};
  }

 private:
  // Links the unnamed file under `name`: through its name in /proc, which
  // needs no privilege, else by its descriptor, which does.
  std::string link_to(const std::string& name) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
    if (::linkat(AT_FDCWD, self.c_str(), folder_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return {};
    if (errno == ENOENT && ::linkat(fd_.get(), "", folder_, name.c_str(), AT_EMPTY_PATH) == 0) return {};
    return error_text(errno);
  }

  int folder_;
  UniqueFd fd_;
  std::string name_;
};

// Makes the folder's new entry as durable as the file's content. A folder
// that cannot be opened for reading is left to the filesystem.
void sync_folder(int folder) {
  UniqueFd readable(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (readable) ::fsync(readable.get());
}

// libattr reports each failure through a callback in C.
struct AttributeCopy {
  error_context context;
  bool failed;
};

extern "C" void note_attribute_error(error_context* context, const char*, ...) {
  // The context is the first member of a standard-layout AttributeCopy.
  reinterpret_cast<AttributeCopy*>(context)->failed = true;
}

// Gives the new file what the old one was beside its content: its group, its
// permissions and access ACL, its extended attributes. False when one of them
// cannot be given; then the old file must be kept and written in place.
bool take_over_attributes(int old_fd, const struct stat& old, int fd) {
  struct stat now {};
  if (::fstat(fd, &now) != 0) return false;
  if (now.st_gid != old.st_gid && ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) return false;
  // The access ACL holds the permission bits as well. The set-ID bits are
  // not given: writing the file in place would drop them too.
  const mode_t mode = old.st_mode & 0777;
  if (acl_t acl = ::acl_get_fd(old_fd)) {
    const bool set = ::acl_set_fd(fd, acl) == 0 ||
                     (errno == ENOTSUP && ::acl_equiv_mode(acl, nullptr) == 0 && ::fchmod(fd, mode) == 0);
    ::acl_free(acl);
    if (!set) return false;
  } else if (errno != ENOTSUP || ::fchmod(fd, mode) != 0) {
    return false;
  }
  // ACLs are left out here (/etc/xattr.conf marks them as permissions).
  AttributeCopy copy{{note_attribute_error, nullptr, nullptr}, false};
  return ::attr_copy_fd("", old_fd, "", fd, nullptr, &copy.context) == 0 && !copy.failed;
}

enum class Replaced { kDone, kCannotKeep };

// Replaces the regular file `old_fd` (at `place`) whole, keeping what it
// was; kCannotKeep when the folder refuses a new file or the new file cannot
// be given the old one's attributes.
Replaced replace_whole(const Place& place, int old_fd, const struct stat& old, const ContentWriter& writer,
                       std::string& reason) {
  Temporary temp(place.folder.get());
  // Private until it has the old file's permissions.
  if (const int err = temp.create(0600)) {
    if (refuses_new_names(err)) return Replaced::kCannotKeep;
    reason = error_text(err);
    return Replaced::kDone;
  }
  if (!take_over_attributes(old_fd, old, temp.fd())) return Replaced::kCannotKeep;
  DescriptorSink sink(temp.fd(), false);
  reason = produce(writer, sink);
  // On disk before the rename, so a crash leaves the old file or the whole new one.
  if (reason.empty() && ::fsync(temp.fd()) != 0) reason = error_text(errno);
  if (reason.empty()) reason = temp.settle(place.name, &old);
  if (reason.empty()) sync_folder(place.folder.get());
  return Replaced::kDone;
}

std::string create_new(const Place& place, const ContentWriter& writer) {
  Temporary temp(place.folder.get());
  if (const int err = temp.create(0666)) return error_text(err);
  DescriptorSink sink(temp.fd(), false);
  std::string reason = produce(writer, sink);
  if (reason.empty() && ::fsync(temp.fd()) != 0) reason = error_text(errno);
  if (reason.empty()) reason = temp.settle(place.name, nullptr);
  if (reason.empty()) sync_folder(place.folder.get());
  return reason;
}

std::string write_in_place(int fd, bool regular, const ContentWriter& writer) {
  DescriptorSink sink(fd, regular);
  std::string reason = produce(writer, sink);
  if (regular && reason.empty() && ::fsync(fd) != 0) reason = error_text(errno);
  return reason;
}

}  // namespace

std::string write_to_descriptor(int fd, const ContentWriter& writer) {
  DescriptorSink sink(fd, false);
  return produce(writer, sink);
}

std::string write_file(const std::string& path, const ContentWriter& writer) {
  if (path.empty()) return error_text(ENOENT);
  Place place;
  if (const int err = locate(path, place)) return error_text(err);
  // Opened as it is, without creating or truncating it: whether it may be
  // written is the file's own say, as for `cp`.
  UniqueFd file(::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
  if (!file) {
    if (errno != ENOENT) return error_text(errno);
    return create_new(place, writer);
  }
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return error_text(errno);
  if (!S_ISREG(st.st_mode) || through_descriptor_name(path)) return write_in_place(file.get(), S_ISREG(st.st_mode), writer);
  // A file with other links, or another user's, would lose them or its owner
  // if it were replaced.
  if (st.st_nlink == 1 && st.st_uid == ::geteuid()) {
    // Where /proc cannot tell the file's real folder, the one its path led to will do.
    Place real;
    struct stat named {};
    const bool found = real_place(file.get(), st, real) ||
                       (::fstatat(place.folder.get(), place.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                        same_file(named, st) && (real = std::move(place), true));
    std::string reason;
    if (found && replace_whole(real, file.get(), st, writer, reason) == Replaced::kDone) return reason;
  }
  return write_in_place(file.get(), true, writer);
}

}  // namespace zirlep3
