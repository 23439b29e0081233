// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zirlep3 {

struct QueryArguments {
  std::vector<std::string> args;  // for parse_options
  std::string error;              // one line when the query cannot be turned into options
};

// The page's query ("?date=1991-03-05&adapter=ega") as command-line options
// ("--date=1991-03-05", "--adapter=ega"), so the command line's own parser
// checks them and words their errors. Only date, adapter and size are taken:
// a page must not reach options such as --output. Values are decoded as
// browsers encode forms (%XX and '+'), and each is passed in the NAME=VALUE
// form so a value that starts with '-' stays a value; a value holding %00 is
// refused.
QueryArguments query_arguments(std::string_view query);

}  // namespace zirlep3
