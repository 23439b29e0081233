// SPDX-License-Identifier: MIT
#include "run/run_sequence.h"

#include "pattern/test_pattern.h"

namespace zirlep3 {

int run_sequence(Graphics& g, Console* console, DateStrings& date, const Clock& clock, std::FILE* err) {
  std::int16_t graph_driver = Detect;
  std::int16_t graph_mode = 0;
  g.InitGraph(graph_driver, graph_mode, kDriverPath);
  const std::int16_t error_code = g.GraphResult();
  if (error_code != grOk) {
    write_graphics_error(err);
    return kExitNoGraphics;
  }
  // Mode 2 where the driver has one; otherwise the mode that InitGraph chose
  // stays, and nothing asks for the result.
  g.SetGraphMode(2);
  g.SetBkColor(0);
  DrawTestPattern(g, date, clock);
  if (console) {
    const Console::Read read = console->ReadLn();
    if (read == Console::Read::Break) return kExitBreak;
    // Without its console the run cannot be finished: nothing is left to close.
    if (read == Console::Read::Failed) return kExitNoGraphics;
    if (console->KeyPressed()) g.ClearDevice();
  }
  g.CloseGraph();
  return kExitOk;
}

void write_graphics_error(std::FILE* err) {
  std::fputs("Graphics error : \n", err);
  std::fputs("Program Aborted ...\n", err);
  std::fflush(err);
}

}  // namespace zirlep3
