// SPDX-License-Identifier: MIT
#include "run/screen_loader.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "util/printable.h"
#include "util/unique_fd.h"

namespace zirlep3 {

namespace {

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string program_folder() {
  std::vector<char> buffer(PATH_MAX + 1);
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), PATH_MAX);
  if (n <= 0) return {};
  return folder_of(std::string(buffer.data(), static_cast<std::size_t>(n)));
}

std::string user_name(uid_t uid) {
  if (const passwd* user = ::getpwuid(uid)) return user->pw_name;
  return "uid " + std::to_string(uid);
}

bool held_by_us(const struct stat& st) { return st.st_uid == 0 || st.st_uid == ::geteuid(); }

// A sticky folder that others may write to, such as /tmp: they may add
// names there, but not rename or remove what someone else holds.
bool shared_sticky(const struct stat& st) { return (st.st_mode & S_ISVTX) && (st.st_mode & (S_IWGRP | S_IWOTH)); }

// Why a folder or file that only root and the user may change is not that,
// or "". `named` is how the message calls it.
std::string why_untrusted(const struct stat& st, const std::string& named) {
  if (!held_by_us(st))
    return named + " belongs to " + user_name(st.st_uid) + ", neither root nor the user running the program";
  if (st.st_mode & S_IWOTH) return named + " is writable by others";
  if (st.st_mode & S_IWGRP) return named + " is writable by its group";
  return {};
}

// The same for a folder on the way to the module: a sticky one is judged by
// its owner here, and by the entries taken from it as they are reached.
std::string why_untrusted_on_path(const struct stat& st, const std::string& named) {
  if (shared_sticky(st) && held_by_us(st)) return {};
  return why_untrusted(st, named);
}

std::string join(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// The module at an absolute path, opened as the kernel would find it but
// one name at a time from /, each folder on the way held open and looked at:
// every folder must belong to root or the user and be writable by no one
// else, or another user could have put something else in the module's place.
// A sticky folder that others may write to, such as /tmp, is passed only
// for an entry that root or the user holds, which nobody else may rename or
// remove there; the module's own folder may not be one, since a module's
// folder may hold what it loads next. A link is followed as the kernel
// follows it, and only from a folder that passed. The file that was looked
// at is the one returned, so nothing can be swapped in before it is loaded.
struct Lookup {
  UniqueFd file;           // the module, open for reading, when it is there
  bool missing = false;
  std::string why;   // why it may not be loaded, or ""
};

// Walks the path one name at a time; see Lookup.
class TrustedWalk {
 public:
  explicit TrustedWalk(const std::string& path) : path_(path) {}

  Lookup run() {
    if (!start_at_root()) return fail(errno);
    refuse(why_untrusted_on_path(chain_.back().st, "the folder '/'"));
    push_names(path_);
    while (!names_.empty()) {
      const std::string name = std::move(names_.front());
      names_.pop_front();
      if (name == ".") continue;
      if (name == "..") {
        if (chain_.size() > 1) chain_.pop_back();
        continue;
      }
      if (std::optional<Lookup> done = step(name)) return std::move(*done);
    }
    return fail(EISDIR);
  }

 private:
  // The real folders from / to the current one: a link is taken apart into
  // its names, so ".." is always the folder before.
  struct Folder {
    UniqueFd fd;
    std::string path;
    struct stat st;
  };

  bool start_at_root() {
    chain_.clear();
    Folder root{UniqueFd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)), "/", {}};
    if (!root.fd || ::fstat(root.fd.get(), &root.st) != 0) return false;
    chain_.push_back(std::move(root));
    return true;
  }

  // The names of `text`, to be walked before those left.
  void push_names(const std::string& text) {
    std::deque<std::string> parts;
    for (std::size_t at = 0; at <= text.size();) {
      const std::size_t slash = std::min(text.find('/', at), text.size());
      if (slash > at) parts.emplace_back(text.substr(at, slash - at));
      at = slash + 1;
    }
    names_.insert(names_.begin(), parts.begin(), parts.end());
  }

  void refuse(std::string why) {
    if (result_.why.empty()) result_.why = std::move(why);
  }

  Lookup fail(int err) {
    result_.missing = err == ENOENT;
    result_.why = std::string("it cannot be examined: ") + std::strerror(err);
    result_.file = UniqueFd();
    return std::move(result_);
  }

  // One name in the current folder: a link, a folder to go on in, or the
  // module itself. Returns the lookup's end, or nothing to go on.
  std::optional<Lookup> step(const std::string& name) {
    const Folder& here = chain_.back();
    UniqueFd entry(::openat(here.fd.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!entry || ::fstat(entry.get(), &st) != 0) return fail(errno);
    const std::string entry_path = join(here.path, name);
    if (shared_sticky(here.st) && !held_by_us(st))
      refuse("the folder " + quote(here.path) + " on its path is writable by others, and " + quote(entry_path) +
             " in it belongs to " + user_name(st.st_uid));
    if (S_ISLNK(st.st_mode)) return follow_link(entry);
    if (S_ISDIR(st.st_mode)) {
      refuse(why_untrusted_on_path(st, "the folder " + quote(entry_path) + " on its path"));
      chain_.push_back({std::move(entry), entry_path, st});
      return std::nullopt;
    }
    if (!names_.empty()) return fail(ENOTDIR);
    return open_module(name, entry_path, st);
  }

  // A link is followed as the kernel follows it, from the folder it is in.
  std::optional<Lookup> follow_link(const UniqueFd& link) {
    // The kernel's own limit on links in one lookup.
    if (--links_left_ < 0) return fail(ELOOP);
    std::vector<char> target(PATH_MAX + 1);
    const ssize_t n = ::readlinkat(link.get(), "", target.data(), PATH_MAX);
    if (n <= 0) return fail(n < 0 ? errno : ENOENT);
    const std::string text(target.data(), static_cast<std::size_t>(n));
    if (text[0] == '/' && !start_at_root()) return fail(errno);
    push_names(text);
    return std::nullopt;
  }

  Lookup open_module(const std::string& name, const std::string& entry_path, const struct stat& st) {
    const Folder& here = chain_.back();
    if (!S_ISREG(st.st_mode)) {
      refuse("it is not a regular file");
      return std::move(result_);
    }
    // The module's own folder: nobody else may add a file beside it either.
    if (std::string why = why_untrusted(here.st, "its folder " + quote(here.path)); !why.empty()) {
      result_.why = std::move(why);
      return std::move(result_);
    }
    if (std::string why = why_untrusted(st, entry_path == path_ ? "it" : "the file " + quote(entry_path));
        !why.empty()) {
      result_.why = std::move(why);
      return std::move(result_);
    }
    // The very file looked at, opened for reading.
    UniqueFd file(::openat(here.fd.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat opened {};
    if (!file || ::fstat(file.get(), &opened) != 0) return fail(errno);
    if (opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
      refuse("it was replaced while it was examined");
      return std::move(result_);
    }
    if (result_.why.empty()) result_.file = std::move(file);
    return std::move(result_);
  }

  const std::string path_;
  std::vector<Folder> chain_;
  std::deque<std::string> names_;
  int links_left_ = 40;
  Lookup result_;
};

Lookup open_trusted(const std::string& path) { return TrustedWalk(path).run(); }

}  // namespace

std::string check_entry_points(const zirlep3_screen_entry_points* entry) {
  if (!entry) return "it gives no entry points";
  if (entry->version != ZIRLEP3_SCREEN_VERSION)
    return "it was built for version " + std::to_string(entry->version) + " of the screen driver interface, " +
           "this program needs version " + std::to_string(ZIRLEP3_SCREEN_VERSION);
  const struct {
    const char* name;
    std::uint32_t theirs;
    std::size_t ours;
  } sizes[] = {{"entry point table", entry->entry_points_size, sizeof(zirlep3_screen_entry_points)},
               {"request", entry->request_size, sizeof(zirlep3_screen_request)},
               {"frame", entry->frame_size, sizeof(zirlep3_screen_frame)},
               {"monitor", entry->monitor_size, sizeof(zirlep3_screen_monitor)}};
  for (const auto& s : sizes)
    if (s.theirs != s.ours)
      return std::string("its ") + s.name + " is " + std::to_string(s.theirs) + " bytes, this program's " +
             std::to_string(s.ours);
  const void* const points[] = {reinterpret_cast<const void*>(entry->list_displays),
                                reinterpret_cast<const void*>(entry->open),
                                reinterpret_cast<const void*>(entry->attach),
                                reinterpret_cast<const void*>(entry->show),
                                reinterpret_cast<const void*>(entry->release),
                                reinterpret_cast<const void*>(entry->ReadLn),
                                reinterpret_cast<const void*>(entry->KeyPressed),
                                reinterpret_cast<const void*>(entry->close)};
  for (const void* p : points)
    if (!p) return "an entry point is missing";
  return {};
}

const char kSdlModule[] = ZIRLEP3_SDL_MODULE;
const char kX11Module[] = ZIRLEP3_X11_MODULE;
const char kKmsModule[] = ZIRLEP3_KMS_MODULE;

namespace {

// Loads the module `file_name` as load_screen_module() says and returns the
// function it exports as `symbol`, with its handle in `handle` and where it
// was in `loaded`; `noun` is how the messages call the module.
void* load_module(const std::string& file_name, const char* symbol, const std::string& noun, void*& handle,
                  std::string& loaded, std::string& error) {
  const std::string folder = program_folder();
  if (folder.empty() || folder[0] != '/') {
    error = "the " + noun + " cannot be found: the program's own folder is unknown";
    return nullptr;
  }
  // The build tree, then an installed tree wherever its prefix was put:
  // <prefix>/bin beside <prefix>/<libdir>.
  const std::string library_folder = folder + "/../" ZIRLEP3_MODULE_SUBDIR;
  const std::string candidates[] = {folder + "/" + file_name, library_folder + "/" + file_name};
  for (const std::string& path : candidates) {
    Lookup found = open_trusted(path);
    if (found.missing) continue;
    // The first module there is the one: a refused one is reported, never
    // passed over for another.
    if (!found.file) {
      error = "refusing to load the " + noun + " " + quote(path) + ": " + found.why;
      return nullptr;
    }
    // Loaded through the descriptor of the file that was examined, not by
    // its path again.
    const std::string self = "/proc/self/fd/" + std::to_string(found.file.get());
    handle = ::dlopen(self.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* text = ::dlerror();
      error = "the " + noun + " " + quote(path) + " cannot be loaded: " + printable(text ? text : "unknown error");
      return nullptr;
    }
    loaded = path;
    if (void* entry = ::dlsym(handle, symbol)) return entry;
    ::dlclose(handle);
    error = "refusing the " + noun + " " + quote(path) + ": it has no " + symbol;
    return nullptr;
  }
  error = "the " + noun + " " + file_name + " is not installed (looked in " + quote(folder) + " and " +
          quote(library_folder) + ")";
  return nullptr;
}

}  // namespace

const zirlep3_screen_entry_points* load_screen_module(const std::string& file_name, std::string& error) {
  void* handle = nullptr;
  std::string path;
  const auto entry = reinterpret_cast<zirlep3_screen_entry_fn>(
      load_module(file_name, ZIRLEP3_SCREEN_ENTRY_SYMBOL, "screen driver", handle, path, error));
  if (!entry) return nullptr;
  const std::string why = check_entry_points(entry());
  if (why.empty()) return entry();
  ::dlclose(handle);
  error = "refusing the screen driver " + quote(path) + ": " + why;
  return nullptr;
}

const char kPngModule[] = ZIRLEP3_PNG_MODULE;

const zirlep3_png_entry_points* load_png_module(std::string& error) {
  void* handle = nullptr;
  std::string path;
  const auto entry = reinterpret_cast<zirlep3_png_entry_fn>(
      load_module(kPngModule, ZIRLEP3_PNG_ENTRY_SYMBOL, "PNG writer", handle, path, error));
  if (!entry) return nullptr;
  const zirlep3_png_entry_points* points = entry();
  if (points && points->version == ZIRLEP3_PNG_VERSION && points->entry_points_size == sizeof *points &&
      points->request_size == sizeof(zirlep3_png_request) && points->write_png)
    return points;
  ::dlclose(handle);
  error = "refusing the PNG writer " + quote(path) + ": it was built for another version of the program";
  return nullptr;
}

}  // namespace zirlep3
