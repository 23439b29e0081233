// SPDX-License-Identifier: MIT
#include "drivers/kms/keys.h"

#include <algorithm>

namespace zirlep3::kms {

namespace {

constexpr unsigned char kEsc = 0x1b;
constexpr unsigned char kMark = 0xff;  // PARMRK's prefix

Key key(Key::Kind kind, unsigned char text = 0) { return {kind, text}; }

// How many bytes the escape sequence at the start of `s` takes, or 0 when it
// is not complete yet. s[0] is ESC.
std::size_t sequence_length(const std::string& s) {
  if (s.size() < 2) return 0;
  const auto second = static_cast<unsigned char>(s[1]);
  if (second == 'O') return s.size() >= 3 ? 3 : 0;  // SS3: one final byte
  if (second != '[') return 2;                      // Alt with a key
  // The Linux console's F1 to F5 are ESC [ [ and a letter.
  if (s.size() >= 3 && s[2] == '[') return s.size() >= 4 ? 4 : 0;
  for (std::size_t i = 2; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x40 && c <= 0x7e) return i + 1;  // CSI's final byte
  }
  return 0;
}

}  // namespace

void KeyDecoder::feed(const unsigned char* bytes, std::size_t count, std::vector<Key>& keys) {
  held_.append(reinterpret_cast<const char*>(bytes), count);
  decode(keys, false);
}

void KeyDecoder::flush(std::vector<Key>& keys) { decode(keys, true); }

void KeyDecoder::decode(std::vector<Key>& keys, bool final) {
  std::size_t at = 0;
  while (at < held_.size()) {
    const auto c = static_cast<unsigned char>(held_[at]);
    const std::size_t left = held_.size() - at;
    if (c == kMark) {
      if (left < 2 && !final) break;
      if (left >= 2 && static_cast<unsigned char>(held_[at + 1]) == kMark) {
        keys.push_back(key(Key::Kind::Text, kMark));
        at += 2;
        continue;
      }
      if (left < 3 && !final) break;
      // FF 00 00 is a break; FF 00 with another byte is a byte received with
      // an error, which a keyboard does not send.
      const bool is_break = left >= 3 && held_[at + 1] == 0 && held_[at + 2] == 0;
      keys.push_back(key(is_break ? Key::Kind::Break : Key::Kind::Ignored));
      at += std::min<std::size_t>(left, 3);
      continue;
    }
    if (c == kEsc) {
      const std::string rest = held_.substr(at);
      // ESC ESC: the first one was a key of its own.
      if (rest.size() >= 2 && static_cast<unsigned char>(rest[1]) == kEsc) {
        keys.push_back(key(Key::Kind::Escape));
        at += 1;
        continue;
      }
      const std::size_t n = sequence_length(rest);
      if (n == 0 && !final) break;
      if (rest.size() == 1) {
        keys.push_back(key(Key::Kind::Escape));
        at += 1;
      } else {
        keys.push_back(key(Key::Kind::Ignored));
        at += n == 0 ? rest.size() : n;
      }
      continue;
    }
    at += 1;
    switch (c) {
      case '\r':
      case '\n': keys.push_back(key(Key::Kind::Enter)); break;
      case 0x7f:
      case 0x08: keys.push_back(key(Key::Kind::Backspace)); break;
      case 0x03: keys.push_back(key(Key::Kind::Break)); break;  // Ctrl+C
      default:
        // Ctrl+@ (a NUL) and the other control characters type nothing.
        keys.push_back(c < 0x20 ? key(Key::Kind::Ignored) : key(Key::Kind::Text, c));
        break;
    }
  }
  held_.erase(0, at);
}

}  // namespace zirlep3::kms
