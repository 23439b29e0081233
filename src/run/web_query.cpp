// SPDX-License-Identifier: MIT
#include "run/web_query.h"

#include <array>

#include "util/printable.h"

namespace zirlep3 {

namespace {

// Names are compared after decoding, case and all, and stand here without the leading dashes. The
// error text in query_arguments lists them too, so change both together.
constexpr std::array<std::string_view, 3> kQueryOptions = {"date", "adapter", "size"};

// Gives -1 for anything but a hex digit, which decode tests for before it combines two digits.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A malformed escape stays as it was written, as browsers leave it.
std::string decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      // "%41" gives 4 * 16 + 1 = 65, the letter A.
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      // Skips both digits, so the result is not decoded again: "%2541" becomes "%41".
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

QueryArguments query_arguments(std::string_view query) {
  QueryArguments result;
  if (!query.empty() && query.front() == '?') query.remove_prefix(1);
  while (!query.empty()) {
    const std::size_t end = query.find('&');
    const std::string_view pair = query.substr(0, end);
    // Without a further '&', end + 1 would wrap to 0 and the loop would take the same pair
    // forever.
    query = end == std::string_view::npos ? std::string_view{} : query.substr(end + 1);
    if (pair.empty()) continue;
    const std::size_t equals = pair.find('=');
    // Split first, decoded after, so an escaped '&' or '=' stays inside its name or value.
    const std::string name = decode(pair.substr(0, equals));
    const std::string value = equals == std::string_view::npos ? std::string{} : decode(pair.substr(equals + 1));
    bool known = false;
    for (std::string_view option : kQueryOptions) known |= name == option;
    if (!known) {
      result.args.clear();
      result.error = "zirlep3: " + quote(name) + " is not a query option; the page takes date, adapter and size";
      return result;
    }
    // The options reach the parser as C strings, where a NUL would end the
    // value early: "1991-03-05%00x" would be taken for 1991-03-05.
    if (value.find('\0') != std::string::npos) {
      result.args.clear();
      result.error = "zirlep3: the value of " + quote(name) + " holds %00, which no option takes";
      return result;
    }
    // A name without '=' gives the same argument as one with an empty value: "size" becomes
    // "--size=".
    result.args.push_back("--" + name + "=" + value);
  }
  return result;
}

}  // namespace zirlep3
