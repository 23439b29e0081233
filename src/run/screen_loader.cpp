// SPDX-License-Identifier: MIT
#include "run/screen_loader.h"

#include <dlfcn.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "util/printable.h"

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

std::string real_path(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return {};
  std::string result(real);
  std::free(real);
  return result;
}

std::string user_name(uid_t uid) {
  if (const passwd* user = ::getpwuid(uid)) return user->pw_name;
  return "uid " + std::to_string(uid);
}

// Why `path` (the module, or the folder holding it) cannot be trusted, or ""
// when only root and the running user can change it. A sticky folder does not
// help: anyone may still plant a new file in it. `named` is how the message
// calls it.
std::string distrust(const std::string& path, const std::string& named) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return named + " cannot be examined: " + std::strerror(errno);
  if (st.st_uid != 0 && st.st_uid != ::geteuid())
    return named + " belongs to " + user_name(st.st_uid) + ", neither root nor the user running the program";
  if (st.st_mode & S_IWOTH) return named + " is writable by others";
  if (st.st_mode & S_IWGRP) return named + " is writable by its group";
  return {};
}

// Why the module at `path` must not be loaded, or "" when it may. The file,
// the folder it really lies in and, for a link, the folder of the link are
// looked at, as any of them lets its owner change what is loaded.
std::string refusal(const std::string& path, const std::string& real) {
  struct stat st {};
  if (real.empty() || ::stat(real.c_str(), &st) != 0) return std::string("it cannot be examined: ") + std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return "it is not a regular file";
  const std::string folder = folder_of(real);
  const std::string link_folder = real_path(folder_of(path));
  if (std::string why = distrust(real, real == path ? "it" : "the file " + quote(real)); !why.empty())
    return why;
  if (std::string why = distrust(folder, "its folder " + quote(folder)); !why.empty()) return why;
  if (link_folder != folder)
    if (std::string why = distrust(link_folder, "its folder " + quote(link_folder)); !why.empty()) return why;
  return {};
}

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
               {"frame", entry->frame_size, sizeof(zirlep3_screen_frame)}};
  for (const auto& s : sizes)
    if (s.theirs != s.ours)
      return std::string("its ") + s.name + " is " + std::to_string(s.theirs) + " bytes, this program's " +
             std::to_string(s.ours);
  const void* const points[] = {reinterpret_cast<const void*>(entry->list_displays),
                                reinterpret_cast<const void*>(entry->open),
                                reinterpret_cast<const void*>(entry->start),
                                reinterpret_cast<const void*>(entry->attach),
                                reinterpret_cast<const void*>(entry->show),
                                reinterpret_cast<const void*>(entry->release),
                                reinterpret_cast<const void*>(entry->read_line),
                                reinterpret_cast<const void*>(entry->key_pressed),
                                reinterpret_cast<const void*>(entry->close)};
  for (const void* p : points)
    if (!p) return "an entry point is missing";
  return {};
}

const zirlep3_screen_entry_points* load_screen_module(std::string& error) {
  const std::string folder = program_folder();
  if (folder.empty() || folder[0] != '/') {
    error = "the screen driver cannot be found: the program's own folder is unknown";
    return nullptr;
  }
  // The build tree, then an installed tree wherever its prefix was put:
  // <prefix>/bin beside <prefix>/<libdir>.
  const std::string candidates[] = {folder + "/" ZIRLEP3_SCREEN_MODULE,
                                    folder + "/../" ZIRLEP3_MODULE_SUBDIR "/" ZIRLEP3_SCREEN_MODULE};
  for (const std::string& path : candidates) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;
    // The first module there is the one: a refused one is reported, never
    // passed over for another.
    const std::string real = real_path(path);
    if (std::string why = refusal(path, real); !why.empty()) {
      error = "refusing to load the screen driver " + quote(path) + ": " + why;
      return nullptr;
    }
    void* handle = ::dlopen(real.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* text = ::dlerror();
      // The loader's text names the file again, as it is.
      error = "the screen driver " + quote(path) + " cannot be loaded: " + printable(text ? text : "unknown error");
      return nullptr;
    }
    const auto entry = reinterpret_cast<zirlep3_screen_entry_fn>(::dlsym(handle, ZIRLEP3_SCREEN_ENTRY_SYMBOL));
    std::string why = entry ? check_entry_points(entry()) : "it has no " ZIRLEP3_SCREEN_ENTRY_SYMBOL;
    if (why.empty()) return entry();
    ::dlclose(handle);
    error = "refusing the screen driver " + quote(path) + ": " + why;
    return nullptr;
  }
  error = "the screen driver " ZIRLEP3_SCREEN_MODULE " is not installed (looked in " + quote(folder) + " and " +
          quote(folder + "/../" ZIRLEP3_MODULE_SUBDIR) + ")";
  return nullptr;
}

}  // namespace zirlep3
