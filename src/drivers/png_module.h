// SPDX-License-Identifier: MIT
#ifndef ZIRLEP3_DRIVERS_PNG_MODULE_H
#define ZIRLEP3_DRIVERS_PNG_MODULE_H

/* The contract between the program and its PNG module, in plain C, as for the
 * screen modules (see screen_module.h): the module links libpng, zlib and the
 * libraries that keep a replaced file's access list and attributes, so that
 * only a run that writes a picture loads them. It exports one function, which
 * returns its table; the program checks the version and the sizes first. */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZIRLEP3_PNG_VERSION 1
#define ZIRLEP3_PNG_ENTRY_SYMBOL "zirlep3_png_entry"

/* One picture to write. Everything it points to is the program's. */
typedef struct zirlep3_png_request {
  const char* path;      /* a file name, or "-" for standard output */
  const uint8_t* pixels; /* one palette index a byte, rows top to bottom, `width` bytes apart */
  int32_t width;
  int32_t height;
  /* Pixels per unit across and down; their ratio is the pixel's shape. */
  uint32_t pixels_per_unit_x;
  uint32_t pixels_per_unit_y;
  /* Non-zero when the run was broken off: the write gives up and leaves
   * nothing behind. Called between rows; NULL for never. */
  void* context;
  int (*cancelled)(void* context);
  /* Where the module says why it failed: one NUL-terminated line that names
   * the file and the reason. */
  char* reason;
  size_t reason_size;
} zirlep3_png_request;

typedef struct zirlep3_png_entry_points {
  uint32_t version;
  uint32_t entry_points_size;
  uint32_t request_size;
  /* Writes the picture whole, or leaves the file as it was: 0, else non-zero
   * with the reason written. */
  int (*write_png)(const zirlep3_png_request* request);
} zirlep3_png_entry_points;

typedef const zirlep3_png_entry_points* (*zirlep3_png_entry_fn)(void);

#ifdef __cplusplus
}
#endif

#endif
