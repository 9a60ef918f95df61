// The lines of rastinfo's block for one file, made from the library's
// inspection (rast::inspect). rastinfo prints them; the page (web/) shows
// the same lines, from this same code.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "rast/rast.hpp"

namespace rast::rastinfo {

// Key and value of each line, in order.
using Lines = std::vector<std::pair<std::string, std::string>>;

// Every line of the block behind "file: NAME": the facts of the file, a
// line for each problem ("problem KEY") and note ("note KEY"), the verdict.
Lines report_lines(const Inspection& r);

// The facts alone: every line but the findings and the verdict.
Lines fact_lines(const Inspection& r);

// "PCX", "plain bitmap", "PNG (not a file these tools read)".
std::string format_of(const Inspection& r);

// "ok", "ok, 1 note", "2 problems, 1 note"; with `keys`, each count is
// followed by the keys it counts: "1 problem (cut-packet)".
std::string verdict(const Inspection& r, bool keys);

}  // namespace rast::rastinfo
