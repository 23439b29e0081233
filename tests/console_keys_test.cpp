// SPDX-License-Identifier: MIT
// The console's keys as a raw terminal that marks breaks delivers them: what
// ends the wait, what breaks, what types and what is ignored, whole or split
// across reads.
#include "drivers/kms/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zirlep3::kms {
namespace {

using Kind = Key::Kind;

// Going through unsigned char makes '\xff' 255 even where char is signed, matching the unsigned
// bytes the decoder is fed.
Key text(char c) { return {Kind::Text, static_cast<unsigned char>(c)}; }
Key of(Kind kind) { return {kind, 0}; }

// Feeds all the bytes in one read to a fresh decoder, so no case inherits held bytes from another.
// With `pause_after`, flush stands for a silence in the input and settles what is still held.
std::vector<Key> decode(const std::string& bytes, bool pause_after = true) {
  KeyDecoder decoder;
  std::vector<Key> keys;
  decoder.feed(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), keys);
  if (pause_after) decoder.flush(keys);
  return keys;
}

// Cases with a NUL pass a length to std::string, since a bare literal would end at the first NUL.
// The parity case splits its literal because \x00a would be read as the single byte 0A.
TEST(ConsoleKeys, EachByteSequenceIsItsKey) {
  const struct {
    const char* name;
    std::string bytes;
    std::vector<Key> keys;
  } cases[] = {
      {"Enter (carriage return)", "\r", {of(Kind::Enter)}},
      {"Enter (line feed)", "\n", {of(Kind::Enter)}},
      {"Escape alone", "\x1b", {of(Kind::Escape)}},
      {"Escape twice", "\x1b\x1b", {of(Kind::Escape), of(Kind::Escape)}},
      {"Ctrl+C", "\x03", {of(Kind::Break)}},
      {"Ctrl+Break, the break's mark", std::string("\xff\x00\x00", 3), {of(Kind::Break)}},
      {"Ctrl+@ (NUL)", std::string("\x00", 1), {of(Kind::Ignored)}},
      {"Pause", "\x1b[P", {of(Kind::Ignored)}},
      {"an arrow", "\x1b[A", {of(Kind::Ignored)}},
      {"F5 on the console", "\x1b[[E", {of(Kind::Ignored)}},
      {"F1 elsewhere (SS3)", "\x1bOP", {of(Kind::Ignored)}},
      {"Delete", "\x1b[3~", {of(Kind::Ignored)}},
      {"Alt+x", "\x1bx", {of(Kind::Ignored)}},
      {"Backspace (DEL)", "\x7f", {of(Kind::Backspace)}},
      {"Backspace (BS)", "\b", {of(Kind::Backspace)}},
      {"a typed FF byte", "\xff\xff", {text('\xff')}},
      {"a byte with a parity error", std::string("\xff\x00" "a", 3), {of(Kind::Ignored)}},
      {"Tab and other controls", "\t\x1a", {of(Kind::Ignored), of(Kind::Ignored)}},
      {"text, Pause, text", "a\x1b[Pb", {text('a'), of(Kind::Ignored), text('b')}},
      {"text then Enter then more", "hi\rx", {text('h'), text('i'), of(Kind::Enter), text('x')}},
  };
  for (const auto& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << c.name;
}

TEST(ConsoleKeys, ASequenceSplitAcrossReadsIsHeldUntilItIsWhole) {
  for (const std::string& bytes : {std::string("\x1b[P"), std::string("\xff\x00\x00", 3), std::string("\x1b[[A")}) {
    // Cuts run from 1 to size - 1, so both reads get at least one byte: \x1b[[A is split as 1+3,
    // 2+2 and 3+1.
    for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
      KeyDecoder decoder;
      std::vector<Key> keys;
      decoder.feed(reinterpret_cast<const unsigned char*>(bytes.data()), cut, keys);
      // An Escape given out too early at this point would leave the rest, such as [P, to arrive as
      // typed text.
      EXPECT_TRUE(keys.empty()) << "cut at " << cut;
      EXPECT_TRUE(decoder.holding());
      decoder.feed(reinterpret_cast<const unsigned char*>(bytes.data()) + cut, bytes.size() - cut, keys);
      EXPECT_EQ(keys.size(), 1u) << "cut at " << cut;
      // No flush comes before this: the last byte alone must complete the key.
      EXPECT_FALSE(decoder.holding());
    }
  }
}

TEST(ConsoleKeys, ALoneEscapeWaitsForAPauseInTheInput) {
  EXPECT_TRUE(decode("\x1b", false).empty());
  EXPECT_EQ(decode("\x1b", true), std::vector<Key>{of(Kind::Escape)});
}

}  // namespace
}  // namespace zirlep3::kms
