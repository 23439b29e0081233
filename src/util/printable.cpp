// SPDX-License-Identifier: MIT
#include "util/printable.h"

namespace zirlep3 {

namespace {

// The length of the well-formed UTF-8 sequence at the start of `s`, or 0.
// Overlong forms, surrogates and code points past U+10FFFF are not well formed.
std::size_t utf8_length(std::string_view s, char32_t& code) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(0);
  std::size_t n;
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2, code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3, code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4, code = lead & 0x07;
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(i) & 0x3F);
  }
  const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < least[n] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return n;
}

// The characters of Unicode's categories Cf (format: the bidirectional
// overrides and isolates, zero-width characters, the byte order mark, tags)
// and Zl and Zp (the line and paragraph separators), as of Unicode 15.0.
// Shown as they are, they reorder, hide or break a line without being seen.
struct CodeRange {
  char32_t first, last;
};
constexpr CodeRange kFormatAndSeparators[] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD}, {0x070F, 0x070F},
    {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F}, {0x2028, 0x202E},
    {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB}, {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

bool is_format_or_separator(char32_t code) {
  for (const CodeRange& r : kFormatAndSeparators)
    if (code >= r.first && code <= r.last) return true;
  return false;
}

// A backslash, `kind` and `digits` lowercase hex digits of `value`. Written by
// hand: a format string that is not a constant brings the C library's whole
// printf, floating point and all, into the browser's module.
void append_escape(std::string& out, char kind, int digits, unsigned value) {
  out += '\\';
  out += kind;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += "0123456789abcdef"[value >> shift & 0xF];
}

}  // namespace

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    switch (c) {
      case '\n': out += "\\n"; ++i; continue;
      case '\r': out += "\\r"; ++i; continue;
      case '\t': out += "\\t"; ++i; continue;
      default: break;
    }
    char32_t code = 0;
    const std::size_t n = c >= 0x80 ? utf8_length(text.substr(i), code) : 0;
    if (n == 0) {
      append_escape(out, 'x', 2, c);
      ++i;
    } else if (code <= 0x9F || is_format_or_separator(code)) {
      // A C1 control (U+0080 to U+009F), which some terminals act on as on
      // ESC, or a format or separator character.
      if (code <= 0xFFFF)
        append_escape(out, 'u', 4, static_cast<unsigned>(code));
      else
        append_escape(out, 'U', 8, static_cast<unsigned>(code));
      i += n;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string quote(std::string_view text) {
  std::string out = "'";
  out += printable(text);
  out += '\'';
  return out;
}

}  // namespace zirlep3
