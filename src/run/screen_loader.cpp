// SPDX-License-Identifier: MIT
#include "run/screen_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <vector>

namespace zirlep3 {

namespace {

std::string program_folder() {
  std::vector<char> buffer(PATH_MAX + 1);
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), PATH_MAX);
  if (n <= 0) return {};
  std::string path(buffer.data(), static_cast<std::size_t>(n));
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

bool load_screen_module(ScreenModule& module, std::string& error) {
  std::vector<std::string> candidates;
  if (const std::string folder = program_folder(); !folder.empty()) {
    candidates.push_back(folder + "/" ZIRLEP3_SCREEN_MODULE);  // the build tree
    // An installed tree wherever its prefix was put: <prefix>/bin beside <prefix>/<libdir>.
    candidates.push_back(folder + "/../" ZIRLEP3_MODULE_SUBDIR "/" ZIRLEP3_SCREEN_MODULE);
  }
  candidates.emplace_back(ZIRLEP3_MODULE_DIR "/" ZIRLEP3_SCREEN_MODULE);

  error.clear();
  for (const std::string& path : candidates) {
    if (path.empty() || path[0] != '/') continue;
    if (::access(path.c_str(), R_OK) != 0) continue;
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      error = ::dlerror();
      continue;
    }
    module.create = reinterpret_cast<zirlep3_screen_create_fn>(::dlsym(handle, kScreenCreateSymbol));
    module.list = reinterpret_cast<zirlep3_screen_list_fn>(::dlsym(handle, kScreenListSymbol));
    module.check = reinterpret_cast<zirlep3_screen_check_fn>(::dlsym(handle, kScreenCheckSymbol));
    if (module.create && module.list && module.check) return true;
    error = path + " is not a ZIRLEP3 screen driver";
    ::dlclose(handle);
  }
  if (error.empty()) error = "the screen driver " ZIRLEP3_SCREEN_MODULE " is not installed";
  return false;
}

}  // namespace zirlep3
