// SPDX-License-Identifier: MIT
// The page's query turned into command-line options for the command line's parser.
#include "run/web_query.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "run/options.h"

namespace zirlep3 {
namespace {

struct QueryCase {
  const char* query;
  std::vector<std::string> args;
  const char* error;  // empty when the query is taken
};

// Listings and failures show the query itself, not the bytes of the case.
void PrintTo(const QueryCase& c, std::ostream* os) { *os << '"' << c.query << '"'; }

class QueryTest : public ::testing::TestWithParam<QueryCase> {};

TEST_P(QueryTest, BecomesOptionsOrOneError) {
  const QueryCase& c = GetParam();
  const QueryArguments got = query_arguments(c.query);
  EXPECT_EQ(got.args, c.args) << c.query;
  EXPECT_EQ(got.error, c.error) << c.query;
}

INSTANTIATE_TEST_SUITE_P(
    Queries, QueryTest,
    ::testing::Values(
        QueryCase{"", {}, ""}, QueryCase{"?", {}, ""},
        QueryCase{"?date=1991-03-05", {"--date=1991-03-05"}, ""},
        QueryCase{"adapter=ega&size=native", {"--adapter=ega", "--size=native"}, ""},
        // Repeats reach the parser, which refuses them with its own words.
        QueryCase{"?size=800x600&size=native", {"--size=800x600", "--size=native"}, ""},
        // Empty pairs are skipped; a name alone has an empty value.
        QueryCase{"?&&date&", {"--date="}, ""},
        // Decoded as forms are encoded; a value starting with '-' stays a value.
        QueryCase{"?date=%2D%2Dhelp", {"--date=--help"}, ""},
        QueryCase{"?date=a+b%20c", {"--date=a b c"}, ""},
        QueryCase{"?date=%zz%4", {"--date=%zz%4"}, ""},
        QueryCase{"?%64ate=1", {"--date=1"}, ""},
        // An escape that ends the query is decoded like any other.
        QueryCase{"?date=1991-03-0%35", {"--date=1991-03-05"}, ""},
        // Only the page's options: nothing that writes files or picks a monitor.
        QueryCase{"?date=1991-03-05&output=x.png", {},
                  "zirlep3: 'output' is not a query option; the page takes date, adapter and size"},
        QueryCase{"?help", {}, "zirlep3: 'help' is not a query option; the page takes date, adapter and size"},
        // A name is taken whole, never by its start.
        QueryCase{"?dates=1", {}, "zirlep3: 'dates' is not a query option; the page takes date, adapter and size"},
        QueryCase{"?dat=1", {}, "zirlep3: 'dat' is not a query option; the page takes date, adapter and size"},
        // A NUL would end the value where the parser reads it.
        QueryCase{"?date=1991-03-05%00x", {}, "zirlep3: the value of 'date' holds %00, which no option takes"},
        QueryCase{"?adapter=ega&size=%00", {}, "zirlep3: the value of 'size' holds %00, which no option takes"},
        // A name holding a NUL is no option's name.
        QueryCase{"?date%00=1", {}, "zirlep3: 'date\\x00' is not a query option; the page takes date, adapter and size"},
        QueryCase{"?-%0A-x=1", {}, "zirlep3: '-\\n-x' is not a query option; the page takes date, adapter and size"}));

// The page's values reach the command line's parser, whose line names the
// option and the value the page was given, an empty one too.
TEST(QueryErrors, NameTheOptionAndTheValue) {
  const std::pair<const char*, const char*> cases[] = {
      {"?date=", "zirlep3: --date: '' is not a calendar date of the form YYYY-MM-DD (see --help)\n"},
      {"?date", "zirlep3: --date: '' is not a calendar date of the form YYYY-MM-DD (see --help)\n"},
      {"?size=", "zirlep3: --size: '' is not WIDTHxHEIGHT with each side from 1 to 16384, or native (see --help)\n"},
      {"?adapter=", "zirlep3: --adapter: '' is not vga or ega (see --help)\n"},
      {"?date=%2D%2Dhelp", "zirlep3: --date: '--help' is not a calendar date of the form YYYY-MM-DD (see --help)\n"},
      {"?size=1x1&size=2x2", "zirlep3: --size is given more than once (see --help)\n"},
  };
  for (const auto& [query, line] : cases) {
    const QueryArguments arguments = query_arguments(query);
    ASSERT_EQ(arguments.error, "") << query;
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* err = open_memstream(&text, &size);
    std::FILE* out = std::fopen("/dev/null", "w");
    const ParseResult parsed = parse_options(arguments.args, out, err);
    std::fclose(out);
    std::fclose(err);
    EXPECT_EQ(parsed.exit_status, 2) << query;
    EXPECT_EQ(std::string(text, size), line) << query;
    std::free(text);
    // The page's own path, with no stream: the same line, kept for the page.
    const ParseResult kept = read_options(arguments.args, false);
    EXPECT_EQ(kept.exit_status, 2) << query;
    EXPECT_EQ(kept.err, line) << query;
    EXPECT_EQ(kept.out, "") << query;
  }
}

}  // namespace
}  // namespace zirlep3
