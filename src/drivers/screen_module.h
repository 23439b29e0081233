// SPDX-License-Identifier: MIT
#ifndef ZIRLEP3_DRIVERS_SCREEN_MODULE_H
#define ZIRLEP3_DRIVERS_SCREEN_MODULE_H

/* The contract between the program and its screen module, in plain C.
 *
 * The program links the C++ library statically and the module links it
 * dynamically, so each holds a copy of its own: no C++ object, container or
 * exception may pass between them, only these structs, plain pointers and
 * function pointers. The module exports one function, which returns its table
 * of entry points; the program checks the version and the size of every
 * struct before it calls anything, and refuses a module that differs.
 *
 * Every entry point returns, none throws. On failure the module writes why,
 * one line without a line end, into the request's `reason` buffer. */

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Raised whenever a struct or an entry point below changes. */
#define ZIRLEP3_SCREEN_VERSION 5
/* The one symbol the module exports: a zirlep3_screen_entry_fn. */
#define ZIRLEP3_SCREEN_ENTRY_SYMBOL "zirlep3_screen_entry"

/* What the entry points return: whatever happens to the display, the module
 * answers with one of these and the program decides how the run ends. In one
 * case the process ends inside a module: Xlib ends it (status 1) when an X
 * connection that SDL opened is lost, after the SDL module has written the
 * program's line for a lost display; the X11 module's own connection answers
 * ZIRLEP3_SCREEN_LOST instead. */
enum {
  ZIRLEP3_SCREEN_OK = 0,
  ZIRLEP3_SCREEN_NO_DISPLAY = 1,      /* there is nothing to show the picture on */
  ZIRLEP3_SCREEN_NO_SUCH_MONITOR = 2, /* the display has no monitor of that number */
  ZIRLEP3_SCREEN_FAILED = 3,          /* anything else */
  ZIRLEP3_SCREEN_LOST = 4,            /* the display went away under the screen */
  ZIRLEP3_SCREEN_BREAK = 5,           /* ReadLn: the user asked for a break */
  ZIRLEP3_SCREEN_NO_SUCH_MODE = 6     /* open: the monitor does not list the mode asked for */
};

/* What ReadLn returns when the line was ended. */
enum { ZIRLEP3_SCREEN_LINE = ZIRLEP3_SCREEN_OK };

/* What the program asks for. The module keeps a copy; everything it points to
 * is the program's and outlives the screen. */
typedef struct zirlep3_screen_request {
  int32_t display; /* the monitor, numbered from 1 */
  int32_t window;  /* non-zero: a resizable window instead of full screen */
  int32_t native;  /* non-zero: the picture is the monitor's size, so a window fills the monitor */
  /* Break requests (Ctrl+Break, Ctrl+C, SIGINT) are one flag of the program's,
   * set by its signal handler and by the module's keys alike. */
  void* context;
  int (*break_requested)(void* context);
  void (*request_break)(void* context);
  /* Where the module says why it failed: a NUL-terminated line. */
  char* reason;
  size_t reason_size;
  /* Where the libraries under the module (SDL, libwayland, libdecor) say what
   * they would otherwise print on standard error, one line without a line end
   * a call; NULL to drop what they say. */
  void (*log)(void* context, const char* line);
  /* A mode the monitor lists, to be set as it is (0 x 0: none asked for); a
   * rate (in millihertz) of 0 takes any. Only a module that sets modes (the console) uses it. */
  int32_t mode_width;
  int32_t mode_height;
  int32_t mode_refresh;
  int32_t verbose; /* non-zero: list_displays also lists every mode */
} zirlep3_screen_request;

/* The picture: one palette index a byte, rows top to bottom, `width` bytes
 * apart. The memory is the program's; the module may write into it (the echo
 * of typed keys) until the next attach or release. */
typedef struct zirlep3_screen_frame {
  uint8_t* pixels;
  int32_t width;
  int32_t height;
  /* The mode's aspect ratio: 10000 for square pixels, less for tall ones. */
  int32_t aspect;
} zirlep3_screen_frame;

/* What open reports of the monitor: its size in its own pixels (on the
 * console, that of the mode asked for, if any), which is what a picture at the
 * monitor's size is drawn at. The program decides the picture from it. */
typedef struct zirlep3_screen_monitor {
  int32_t width;
  int32_t height;
} zirlep3_screen_monitor;

typedef struct zirlep3_screen zirlep3_screen; /* the module's own */

typedef struct zirlep3_screen_entry_points {
  /* The version and the sizes come first, the first four in every version,
   * so any mismatch can be told. */
  uint32_t version;
  uint32_t entry_points_size;
  uint32_t request_size;
  uint32_t frame_size;
  uint32_t monitor_size;

  /* Prints one line per monitor on `out`. */
  int (*list_displays)(const zirlep3_screen_request* request, FILE* out);
  /* Opens the display, checks that the requested monitor is there, takes it
   * (the window, or the console's terminal) and reports the monitor; shows
   * nothing yet. NULL on failure, with *status saying which. */
  zirlep3_screen* (*open)(const zirlep3_screen_request* request, zirlep3_screen_monitor* monitor, int* status);
  /* A mode was entered: the frame stays valid until the next attach or release. */
  int (*attach)(zirlep3_screen* screen, const zirlep3_screen_frame* frame);
  /* The frame was changed and should be seen as it is now. */
  int (*show)(zirlep3_screen* screen);
  /* Graphics are closed: the window goes, the display stays open. */
  void (*release)(zirlep3_screen* screen);
  /* The console's two operations, named as in the library. ReadLn waits for
   * a line ended by Enter and discards it: ZIRLEP3_SCREEN_LINE,
   * ZIRLEP3_SCREEN_BREAK, or ZIRLEP3_SCREEN_LOST or ZIRLEP3_SCREEN_FAILED when
   * the wait cannot go on. KeyPressed is non-zero when a keystroke is waiting;
   * it is left there. */
  int (*ReadLn)(zirlep3_screen* screen);
  int (*KeyPressed)(zirlep3_screen* screen);
  /* Closes the display and frees the screen. */
  void (*close)(zirlep3_screen* screen);
  /* Puts the program's terminal back as it is before a picture is shown, for
   * a program that ended without doing so; NULL in a module that does not
   * take the terminal. */
  int (*restore_console)(const zirlep3_screen_request* request);
} zirlep3_screen_entry_points;

typedef const zirlep3_screen_entry_points* (*zirlep3_screen_entry_fn)(void);

#ifdef __cplusplus
}
#endif

#endif
