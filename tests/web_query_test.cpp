// SPDX-License-Identifier: MIT
// The page's query turned into command-line options for the command line's parser.
#include "run/web_query.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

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
        // Only the page's options: nothing that writes files or picks a monitor.
        QueryCase{"?date=1991-03-05&output=x.png", {},
                  "zirlep3: 'output' is not a query option; the page takes date, adapter and size"},
        QueryCase{"?help", {}, "zirlep3: 'help' is not a query option; the page takes date, adapter and size"},
        QueryCase{"?-%0A-x=1", {}, "zirlep3: '-\\n-x' is not a query option; the page takes date, adapter and size"}));

}  // namespace
}  // namespace zirlep3
