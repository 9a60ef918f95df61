// rastcrop: a run-length PCX file in, a plain bitmap file with header out.
#pragma once

#include <string>
#include <vector>

namespace rast::rastcrop {

inline constexpr const char* kUsage = " usage: rastcrop <PCX filename> <ICN filename>\n";

// One run of the program over the named files.
void run(const std::vector<std::string>& args);

}  // namespace rast::rastcrop
