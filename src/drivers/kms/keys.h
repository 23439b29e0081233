// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zirlep3::kms {

// What one keystroke from the terminal means while the picture is shown.
struct Key {
  enum class Kind { Text, Enter, Escape, Backspace, Break, Ignored };
  Kind kind = Kind::Ignored;
  unsigned char text = 0;  // Text: the byte typed
  friend bool operator==(const Key&, const Key&) = default;
};

// Turns the bytes a terminal in raw mode delivers into keys. The terminal is
// set to mark a break condition (PARMRK): a break arrives as FF 00 00 and a
// typed FF byte as FF FF. Function keys and Pause send escape sequences (ESC
// [ P for Pause), which are ignored whole; an ESC with nothing after it is the
// Escape key, which only a pause in the input can tell, so a lone ESC at the
// end of the bytes is held until more come or flush() says none will.
class KeyDecoder {
 public:
  void feed(const unsigned char* bytes, std::size_t count, std::vector<Key>& keys);
  // No more bytes came soon after the last ones: what is held is complete.
  void flush(std::vector<Key>& keys);
  // Whether bytes are held waiting for the rest of a sequence.
  bool holding() const { return !held_.empty(); }

 private:
  // Decodes held_ as far as it goes; with `final`, an incomplete sequence is taken as it is.
  void decode(std::vector<Key>& keys, bool final);

  std::string held_;
};

}  // namespace zirlep3::kms
