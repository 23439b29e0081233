// SPDX-License-Identifier: MIT
#include "util/file_writer.h"

#include <acl/libacl.h>
#include <attr/error_context.h>
#include <attr/libattr.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/acl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "util/stream_name.h"
#include "util/unique_fd.h"

namespace zirlep3 {

namespace {

// The kernel's own limit on links in one lookup.
constexpr int kMaxLinks = 40;
constexpr std::size_t kBufferSize = std::size_t{1} << 16;

std::string error_text(int err) { return std::strerror(err); }

bool is_set(const CancelCheck& cancelled) { return cancelled && cancelled(); }

// The signals whose handler sets the break flag.
sigset_t break_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

// Keeps a set of signals blocked for as long as it lives: they are
// delivered, pending, once it goes.
class SignalsHeld {
 public:
  explicit SignalsHeld(const sigset_t& set) { ::pthread_sigmask(SIG_BLOCK, &set, &previous_); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;
  ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  const sigset_t& previous() const { return previous_; }

 private:
  sigset_t previous_;
};

// The signals whose default action ends the program and that a program with
// a file to clean up catches, as GNU sort does: the break signals among them.
constexpr int kEndingSignals[] = {SIGALRM, SIGHUP,  SIGINT,    SIGPIPE, SIGQUIT, SIGTERM,
                                  SIGPOLL, SIGPROF, SIGVTALRM, SIGXCPU, SIGXFSZ};

sigset_t ending_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kEndingSignals) sigaddset(&set, s);
  return set;
}

// Streams the writer's many small pieces into large writes to a pipe, a
// device or standard output. A cancel check that holds (the break) ends a write
// that waits: the break signals are held back from the look at the flag to
// the wait for room, which lets them in, so a break at any moment ends the
// wait; and into anything but a regular file no more is written at once than
// the room a pipe's wait guarantees (PIPE_BUF), so the write itself does not
// wait.
class StreamSink final : public ByteSink {
 public:
  StreamSink(int fd, const CancelCheck& cancelled)
      : fd_(fd), cancel_(cancelled), buffer_(new (std::nothrow) unsigned char[kBufferSize]) {
    if (!buffer_) error_ = ENOMEM;
    struct stat st {};
    regular_ = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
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

  // 0, EINTR once the break ended the write, or why the write failed.
  int error() const { return error_; }

 private:
  bool put(const unsigned char* bytes, std::size_t size) {
    while (size > 0) {
      if (cancel_ && !wait_for_room()) return false;
      const std::size_t most = cancel_ && !regular_ ? std::min<std::size_t>(size, PIPE_BUF) : size;
      const ssize_t n = ::write(fd_, bytes, most);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return fail(n < 0 ? errno : EIO);
      bytes += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

  bool wait_for_room() {
    const SignalsHeld held(break_signals());
    for (;;) {
      if (is_set(cancel_)) return fail(EINTR);
      pollfd p{fd_, POLLOUT, 0};
      if (::ppoll(&p, 1, nullptr, &held.previous()) >= 0) return true;
      if (errno != EINTR) return fail(errno);
    }
  }

  bool fail(int err) {
    error_ = err;
    return false;
  }

  int fd_;
  const CancelCheck& cancel_;
  bool regular_ = false;
  std::unique_ptr<unsigned char[]> buffer_;
  std::size_t used_ = 0;
  int error_ = 0;
};

// Runs the writer into the sink; the sink's failure names the real cause.
std::string stream(const ContentWriter& writer, StreamSink& sink) {
  std::string reason = sink.error() ? std::string() : writer(sink);
  if (reason.empty()) sink.flush();
  if (sink.error() == EINTR) return "interrupted";
  if (sink.error()) return error_text(sink.error());
  return reason;
}

// The whole content, made before anything of the file changes, so that its
// size is known.
std::string encode(const ContentWriter& writer, ByteBuffer& buffer) {
  std::string reason = writer(buffer);
  if (buffer.failed()) return error_text(ENOMEM);
  return reason;
}

// Whether `size` bytes fit under the file size limit (`ulimit -f`).
int check_size_limit(std::size_t size) {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
  return size > limit.rlim_cur ? EFBIG : 0;
}

// Whether the filesystem's free space, as it reports it, holds what the
// file needs beyond the blocks it has: for a filesystem that cannot reserve.
int check_free_space(int fd, std::size_t size) {
  struct stat st {};
  struct statvfs fs {};
  if (::fstat(fd, &st) != 0 || ::fstatvfs(fd, &fs) != 0) return 0;
  const auto held = static_cast<unsigned long long>(st.st_blocks) * 512;
  const auto free = static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize;
  return size > held && size - held > free ? ENOSPC : 0;
}

// Reserves the space of `size` bytes from the start of the file, without
// changing its size, so that a full disk shows before a byte is written.
int reserve(int fd, std::size_t size) {
  if (size == 0) return 0;
  while (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0) {
    if (errno == EOPNOTSUPP || errno == ENOSYS) return check_free_space(fd, size);
    if (errno != EINTR) return errno;
  }
  return 0;
}

// Checks and reserves the room for the content, then writes it from the
// start of the file and cuts the file there. 0 or an errno value.
int write_content(int fd, const std::vector<std::uint8_t>& bytes) {
  if (const int err = check_size_limit(bytes.size())) return err;
  if (const int err = reserve(fd, bytes.size())) return err;
  {
    // From the first old byte overwritten to the cut, the file is neither
    // picture: no signal ends the program in between.
    const SignalsHeld held(ending_signals());
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return n < 0 ? errno : EIO;
      done += static_cast<std::size_t>(n);
    }
    if (::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) return errno;
  }
  return ::fsync(fd) == 0 ? 0 : errno;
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

// The one named temporary that a signal must not leave behind, for the
// handler below; plain data, since a handler may read nothing else.
struct NamedTemporary {
  int folder;
  char name[32];
};
NamedTemporary g_named{-1, {}};
volatile std::sig_atomic_t g_named_set = 0;

extern "C" void remove_temporary_and_end(int signum) {
  if (g_named_set) ::unlinkat(g_named.folder, g_named.name, 0);
  // The action is the default again (SA_RESETHAND); the signal, blocked
  // while this runs, ends the program as it would have.
  ::raise(signum);
}

// While a temporary file has a name, the signals that would end the program
// remove it first. A signal the program ignores or handles itself is left so:
// the break ends the write and the temporary goes with it.
class NameGuard {
 public:
  NameGuard() = default;
  NameGuard(const NameGuard&) = delete;
  NameGuard& operator=(const NameGuard&) = delete;
  ~NameGuard() { clear(); }

  void set(int folder, const std::string& name) {
    g_named_set = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_named.folder = folder;
    std::snprintf(g_named.name, sizeof g_named.name, "%s", name.c_str());
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_named_set = 1;
    if (installed_) return;
    installed_ = true;
    struct sigaction action {};
    action.sa_handler = remove_temporary_and_end;
    action.sa_flags = SA_RESETHAND;
    action.sa_mask = ending_signals();
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
      struct sigaction& before = previous_[i];
      ::sigaction(kEndingSignals[i], nullptr, &before);
      if (!(before.sa_flags & SA_SIGINFO) && before.sa_handler == SIG_DFL) {
        ::sigaction(kEndingSignals[i], &action, nullptr);
        replaced_[i] = true;
      }
    }
  }

  void clear() {
    g_named_set = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (!installed_) return;
    installed_ = false;
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
      if (std::exchange(replaced_[i], false)) ::sigaction(kEndingSignals[i], &previous_[i], nullptr);
  }

 private:
  bool installed_ = false;
  struct sigaction previous_[std::size(kEndingSignals)] {};
  bool replaced_[std::size(kEndingSignals)] = {};
};

// What replacing a file keeps of it: its owner, group and permission bits,
// its access ACL, and the extended attributes that libattr copies.
struct Kept {
  uid_t uid;
  gid_t gid;
  mode_t mode;
  std::string acl;
  std::vector<std::pair<std::string, std::string>> attributes;

  bool operator==(const Kept& o) const {
    return uid == o.uid && gid == o.gid && mode == o.mode && acl == o.acl && attributes == o.attributes;
  }
};

// Read through the descriptor's name in /proc, which serves a descriptor
// opened with O_PATH as well. False where it cannot all be read.
bool read_kept(int fd, Kept& kept) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  kept.uid = st.st_uid;
  kept.gid = st.st_gid;
  kept.mode = st.st_mode & 07777;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (acl_t acl = ::acl_get_file(path.c_str(), ACL_TYPE_ACCESS)) {
    char* text = ::acl_to_text(acl, nullptr);
    if (text) kept.acl = text;
    ::acl_free(text);
    ::acl_free(acl);
    if (!text) return false;
  } else if (errno != ENOTSUP) {
    return false;
  }
  const ssize_t size = ::listxattr(path.c_str(), nullptr, 0);
  if (size < 0) return errno == ENOTSUP;
  std::string names(static_cast<std::size_t>(size), '\0');
  const ssize_t got = ::listxattr(path.c_str(), names.data(), names.size());
  if (got < 0) return false;
  names.resize(static_cast<std::size_t>(got));
  for (std::size_t at = 0; at < names.size();) {
    const std::string name = names.c_str() + at;
    at += name.size() + 1;
    if (!::attr_copy_check_permissions(name.c_str(), nullptr)) continue;
    const ssize_t n = ::getxattr(path.c_str(), name.c_str(), nullptr, 0);
    if (n < 0) return false;
    std::string value(static_cast<std::size_t>(n), '\0');
    const ssize_t m = ::getxattr(path.c_str(), name.c_str(), value.data(), value.size());
    if (m < 0) return false;
    value.resize(static_cast<std::size_t>(m));
    kept.attributes.emplace_back(name, std::move(value));
  }
  std::sort(kept.attributes.begin(), kept.attributes.end());
  return true;
}

// The file that will become the target. Where the filesystem can, it has no
// name until it is complete, so a write killed outright leaves nothing;
// elsewhere it has a short name of its own, removed when the write fails or
// a signal ends the program.
class Temporary {
 public:
  explicit Temporary(int folder) : folder_(folder) {}
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;
  ~Temporary() {
    if (!name_.empty()) ::unlinkat(folder_, name_.c_str(), 0);
    guard_.clear();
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
      // Guarded before it exists, so that no moment is left unguarded.
      guard_.set(folder_, name);
      fd_.reset(::openat(folder_, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, mode));
      if (fd_) {
        name_ = std::move(name);
        return 0;
      }
      if (errno != EEXIST) break;
    }
    const int err = fd_ ? 0 : errno;
    guard_.clear();
    return err;
  }

  int fd() const { return fd_.get(); }

  // Gives the complete file the name `target`, as `mv` would: the last
  // writer's rename wins, and one that finds the name taken by another new
  // file replaces it. `old`, when the target was there, is the file that it
  // named; a file that has taken its place since is replaced only where it
  // is what this one keeps of `old`, so that nothing a user changed in
  // between is undone.
  std::string settle(const std::string& target, const struct stat* old) {
    if (name_.empty()) {
      if (!old) {
        const std::string reason = link_to(target);
        if (reason != error_text(EEXIST)) return reason;
      }
      // An unnamed file cannot be renamed over another: it is given a short
      // name first, which is there only for the moment of the rename.
      for (int attempt = 0;; ++attempt) {
        std::string name = short_temporary_name();
        guard_.set(folder_, name);
        const std::string reason = link_to(name);
        if (reason.empty()) {
          name_ = std::move(name);
          break;
        }
        if (reason != error_text(EEXIST) || attempt == 100) {
          guard_.clear();
          return reason;
        }
      }
    }
    if (old) {
      UniqueFd now(::openat(folder_, target.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
      struct stat st {};
      if (!now && errno != ENOENT) return error_text(errno);
      if (now && (::fstat(now.get(), &st) != 0 || !same_file(st, *old)) && !keeps(now.get()))
        return "the file was replaced by another while it was written";
    }
    if (::renameat(folder_, name_.c_str(), folder_, target.c_str()) != 0) return error_text(errno);
    name_.clear();
    guard_.clear();
    return {};
  }

 private:
  // Whether the regular file `other` is what this one keeps.
  bool keeps(int other) const {
    struct stat st {};
    Kept mine{}, theirs{};
    return ::fstat(other, &st) == 0 && S_ISREG(st.st_mode) && read_kept(fd_.get(), mine) &&
           read_kept(other, theirs) && mine == theirs;
  }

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
  NameGuard guard_;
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

// Encodes into the temporary, puts it on disk before the rename (so that a
// crash leaves the old file or the whole new one) and gives it its name.
std::string fill_and_settle(Temporary& temp, const Place& place, const struct stat* old, const ContentWriter& writer) {
  ByteBuffer content;
  std::string reason = encode(writer, content);
  if (!reason.empty()) return reason;
  if (const int err = write_content(temp.fd(), content.bytes())) return error_text(err);
  reason = temp.settle(place.name, old);
  if (reason.empty()) sync_folder(place.folder.get());
  return reason;
}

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
  reason = fill_and_settle(temp, place, &old, writer);
  return Replaced::kDone;
}

std::string create_new(const Place& place, const ContentWriter& writer) {
  Temporary temp(place.folder.get());
  if (const int err = temp.create(0666)) return error_text(err);
  return fill_and_settle(temp, place, nullptr, writer);
}

// Takes the file's write lock, waiting for any other writer in place to
// finish. A filesystem without such locks is written without. 0, EINTR when
// the break ended the wait, or an errno value.
int lock_for_writing(int fd, const CancelCheck& cancel) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  while (::fcntl(fd, F_OFD_SETLKW, &lock) != 0) {
    if (errno == EINVAL || errno == ENOLCK || errno == EOPNOTSUPP) return 0;
    if (errno != EINTR) return errno;
    if (is_set(cancel)) return EINTR;
  }
  return 0;
}

// The regular file itself, written over: the content is made first, and
// the old one is touched only once its room is certain. The lock goes with
// the descriptor.
std::string write_over(int fd, const ContentWriter& writer, const CancelCheck& cancel) {
  ByteBuffer content;
  std::string reason = encode(writer, content);
  if (!reason.empty()) return reason;
  if (const int err = lock_for_writing(fd, cancel)) return err == EINTR ? "interrupted" : error_text(err);
  const int err = write_content(fd, content.bytes());
  return err ? error_text(err) : std::string();
}

}  // namespace

std::string write_to_descriptor(int fd, const ContentWriter& writer, const CancelCheck& cancel) {
  StreamSink sink(fd, cancel);
  return stream(writer, sink);
}

std::string write_file(const std::string& path, const ContentWriter& writer, const CancelCheck& cancel) {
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
  if (!S_ISREG(st.st_mode)) return write_to_descriptor(file.get(), writer, cancel);
  if (through_descriptor_name(path)) return write_over(file.get(), writer, cancel);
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
  return write_over(file.get(), writer, cancel);
}

}  // namespace zirlep3
