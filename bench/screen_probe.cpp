// SPDX-License-Identifier: MIT
// Times one run of the program on an X server from the outside, for
// bench/screen (which builds it; it is no part of the build).
//
//   screen_probe wait-wm
//       waits until a window manager has announced itself on the root window.
//   screen_probe run EXPECTED NAME KEY -- PROGRAM ARGS...
//       starts the program, polls the screen until the region described by
//       EXPECTED shows exactly the expected pixels in the window whose name
//       starts with NAME, presses KEY (an X key name: Escape, Return) and
//       waits for the process to end. Prints "launch_ms exit_ms peak_kib status".
//
// EXPECTED is a text header "X Y W H\n" (the region in the program window's
// client coordinates) followed by W*H*3 bytes of RGB. The region is read from
// the root window, so it is what is on the screen, not what the program drew.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

extern char** environ;

namespace {

double now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

void sleep_ms(double ms) {
  timespec t{static_cast<time_t>(ms / 1000), static_cast<long>((ms - static_cast<long>(ms / 1000) * 1000) * 1e6)};
  nanosleep(&t, nullptr);
}

// A window that disappears between two requests is an expected race, not a failure.
int ignore_errors(Display*, XErrorEvent*) { return 0; }

struct Expected {
  int x = 0, y = 0, w = 0, h = 0;
  std::vector<std::uint8_t> rgb;
};

bool read_expected(const char* path, Expected& e) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  bool ok = std::fscanf(f, "%d %d %d %d", &e.x, &e.y, &e.w, &e.h) == 4 && std::fgetc(f) == '\n' && e.w > 0 &&
            e.h > 0;
  if (ok) {
    e.rgb.resize(static_cast<std::size_t>(e.w) * e.h * 3);
    ok = std::fread(e.rgb.data(), 1, e.rgb.size(), f) == e.rgb.size();
  }
  std::fclose(f);
  return ok;
}

// The viewable window named `name`, searched depth first (a window manager
// puts the program's window inside a frame of its own).
Window find_window(Display* d, Window w, const char* name) {
  XWindowAttributes a{};
  if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) return 0;
  char* title = nullptr;
  if (XFetchName(d, w, &title) && title) {
    const bool match = std::strncmp(title, name, std::strlen(name)) == 0;
    XFree(title);
    if (match) return w;
  }
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
  Window found = 0;
  for (unsigned int i = n; i-- > 0 && !found;) found = find_window(d, children[i], name);
  if (children) XFree(children);
  return found;
}

int channel(unsigned long pixel, unsigned long mask) {
  int shift = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++shift;
  }
  return static_cast<int>((pixel >> shift) & mask);
}

bool region_matches(Display* d, Window root, int x, int y, const Expected& e) {
  XImage* image = XGetImage(d, root, x, y, static_cast<unsigned>(e.w), static_cast<unsigned>(e.h), AllPlanes,
                            ZPixmap);
  if (!image) return false;
  bool same = true;
  const std::uint8_t* want = e.rgb.data();
  for (int j = 0; j < e.h && same; ++j) {
    for (int i = 0; i < e.w; ++i, want += 3) {
      const unsigned long p = XGetPixel(image, i, j);
      if (channel(p, image->red_mask) != want[0] || channel(p, image->green_mask) != want[1] ||
          channel(p, image->blue_mask) != want[2]) {
        same = false;
        break;
      }
    }
  }
  XDestroyImage(image);
  return same;
}

int wait_wm(Display* d) {
  const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  for (double end = now_ms() + 20000; now_ms() < end; sleep_ms(10)) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, AnyPropertyType, &type, &format, &count,
                           &after, &data) == Success &&
        data) {
      XFree(data);
      if (count == 1) return 0;
    }
  }
  std::fputs("screen_probe: no window manager appeared\n", stderr);
  return 1;
}

int run(Display* d, const Expected& e, const char* name, const char* key, char** argv) {
  const Window root = DefaultRootWindow(d);
  const KeyCode enter = XKeysymToKeycode(d, XStringToKeysym(key));
  XSync(d, False);

  const double start = now_ms();
  pid_t pid = 0;
  if (const int err = posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ); err != 0) {
    std::fprintf(stderr, "screen_probe: cannot start %s: %s\n", argv[0], std::strerror(err));
    return 1;
  }
  double shown = -1;
  Window window = 0;
  int status = 0;
  bool ended = false;
  for (const double end = start + 20000; now_ms() < end;) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      ended = true;
      break;
    }
    if (!window) window = find_window(d, root, name);
    int x = 0, y = 0;
    Window child = 0;
    if (window && XTranslateCoordinates(d, window, root, e.x, e.y, &x, &y, &child) &&
        region_matches(d, root, x, y, e)) {
      shown = now_ms() - start;
      break;
    }
    // Polling as fast as the server answers would take its time from the program.
    sleep_ms(0.5);
  }
  if (shown < 0) {
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    std::fprintf(stderr, "screen_probe: the picture never appeared (%s)\n",
                 ended ? "the program ended" : "timed out");
    return 1;
  }
  // The program gets time to settle into its wait for a key, as a user's Enter would find it.
  sleep_ms(300);
  const double pressed = now_ms();
  XTestFakeKeyEvent(d, enter, True, CurrentTime);
  XTestFakeKeyEvent(d, enter, False, CurrentTime);
  XFlush(d);
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  const double gone = now_ms() - pressed;
  std::printf("%.2f %.2f %ld %d\n", shown, gone, usage.ru_maxrss,
              WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Xvfb now and then drops a connection made just after another client left.
  Display* d = nullptr;
  for (int attempt = 0; attempt < 10 && !d; ++attempt) {
    if (attempt) sleep_ms(50);
    d = XOpenDisplay(nullptr);
  }
  if (!d) {
    std::fputs("screen_probe: cannot open the display\n", stderr);
    return 1;
  }
  XSetErrorHandler(ignore_errors);
  if (argc == 2 && std::strcmp(argv[1], "wait-wm") == 0) return wait_wm(d);
  Expected e;
  if (argc < 7 || std::strcmp(argv[1], "run") != 0 || std::strcmp(argv[5], "--") != 0) {
    std::fputs("usage: screen_probe wait-wm | screen_probe run EXPECTED NAME KEY -- PROGRAM ARGS...\n", stderr);
    return 2;
  }
  if (!read_expected(argv[2], e)) {
    std::fprintf(stderr, "screen_probe: cannot read %s\n", argv[2]);
    return 2;
  }
  return run(d, e, argv[3], argv[4], argv + 6);
}
