// SPDX-License-Identifier: MIT
#include "run/help_text.h"

namespace zirlep3 {

// The same options as elsewhere; on Windows the picture is always on the
// desktop, where --mode sets the monitor's mode for the run.
const char* const kHelpText =
    "Usage: zirlep3 [--window] [--display N] [--size WxH|native | --adapter vga|ega\n"
    "               | --mode WxH[@HZ]] [--date DATE] [--verbose]\n"
    "  or:  zirlep3 --output FILE.png [--size WxH | --adapter vga|ega] [--date DATE]\n"
    "  or:  zirlep3 --list-displays [--verbose]\n"
    "\n"
    "Draw a fixed test pattern for colour monitors: border, grid, centre circle, a\n"
    "fan of fifteen coloured wedges, four corner ring sets, captions and the date.\n"
    "Without --output it fills the screen until Enter or Escape is pressed.\n"
    "\n"
    "Options:\n"
    "  -h, --help            Print this help and exit\n"
    "  --version             Print the version, the copyright and the licence\n"
    "  -o, --output FILE     Write the picture to FILE.png instead of the screen ('-'\n"
    "                        for standard output, but never a console; NUL and\n"
    "                        other devices are written as they are)\n"
    "  --date DATE           Show this date (YYYY-MM-DD, 0001-01-01 to 9999-12-31)\n"
    "                        instead of today\n"
    "  --adapter vga|ega     vga (640 x 480, the default) or ega (640 x 350)\n"
    "  --size WxH|native     Draw at WIDTHxHEIGHT with square pixels, each side 1 to\n"
    "                        16384, or native: the monitor's own resolution (screen\n"
    "                        only)\n"
    "  --screen auto|desktop The desktop, as always on Windows (console is Linux's)\n"
    "  --mode WxH[@HZ]       Set the monitor to a mode it lists for the run and draw\n"
    "                        at WxH; HZ picks the refresh rate, in whole hertz: 60,\n"
    "                        not 59.94. The desktop's mode comes back at the end\n"
    "  --window              Show a resizable window instead of full screen\n"
    "  --display N           Show on monitor N (numbered from 1)\n"
    "  --list-displays       List the monitors and exit\n"
    "  --verbose             When graphics cannot be opened, also say why; list\n"
    "                        every mode of a monitor\n"
    "\n"
    "--output cannot be used with --window, --display, --list-displays, --screen or\n"
    "--mode, nor --mode with --size or --adapter, nor --size with --adapter; --size\n"
    "native needs a monitor.\n"
    "\n"
    "Keys: typing shows at the top left, Backspace takes it back; Enter, Escape or\n"
    "closing the window ends the run; Ctrl+Break or Ctrl+C breaks it off.\n"
    "\n"
    "Exit status: 0 normal run, 1 graphics could not be opened or the output was not\n"
    "written, 2 bad command line, 255 break (Ctrl+Break or Ctrl+C, in the window or\n"
    "in the console).\n"
    "Examples:\n"
    "  zirlep3                                  full screen until Enter\n"
    "  zirlep3 --window --adapter ega           the 640 x 350 picture in a window\n"
    "  zirlep3 --output vga.png --date 1991-03-05\n"
    "\n"
    "README.txt beside zirlep3.exe says more.\n";

// ZIRLEP3_VERSION has to expand to a quoted string literal, because the compiler joins adjacent
// literals into one string: defined as "X", it makes the first line read zirlep3 X. An unquoted
// number or word there would not compile. Each line carries its own newline, so a line added here
// needs one too, or it runs into the next. The pointer itself is const, which at namespace scope
// would normally make it private to this source file; the extern declaration in help_text.h,
// included above, is what lets other files link to it, so that include must stay. The same holds
// for kHelpText.
const char* const kVersionText =
    "zirlep3 " ZIRLEP3_VERSION "\n"
    "Copyright (C) 2026 the ZIRLEP3 authors\n"
    "License: MIT (see LICENSE.txt beside zirlep3.exe).\n";

}  // namespace zirlep3
