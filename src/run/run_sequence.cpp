// SPDX-License-Identifier: MIT
#include "run/run_sequence.h"

#include "pattern/test_pattern.h"

namespace zirlep3 {

int run_sequence(Graphics& g, Console* console, DateStrings& date, const Clock& clock, std::string& err) {
  std::int16_t graph_driver = Detect;
  std::int16_t graph_mode = 0;
  g.InitGraph(graph_driver, graph_mode, kDriverPath);
  const std::int16_t error_code = g.GraphResult();
  if (error_code != grOk) {
    err += kGraphicsErrorLines;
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

int run_sequence(Graphics& g, Console* console, DateStrings& date, const Clock& clock, std::FILE* err) {
  std::string lines;
  const int status = run_sequence(g, console, date, clock, lines);
  if (!lines.empty()) {
    std::fwrite(lines.data(), 1, lines.size(), err);
    std::fflush(err);
  }
  return status;
}

void write_graphics_error(std::FILE* err) {
  std::fwrite(kGraphicsErrorLines.data(), 1, kGraphicsErrorLines.size(), err);
  std::fflush(err);
}

std::string out_of_memory_line(const AdapterChoice& adapter) {
  if (adapter.kind == AdapterChoice::Kind::Native) return "zirlep3: out of memory for a picture of the monitor's size\n";
  const AdapterInfo info = adapter_for(adapter);
  const ModeInfo* mode = info.find_mode(info.default_mode);
  return "zirlep3: out of memory for a " + std::to_string(mode ? mode->width : 0) + "x" +
         std::to_string(mode ? mode->height : 0) + " picture\n";
}

}  // namespace zirlep3
