#include <string>
#include <vector>

#include "common/run_program.hpp"
#include "files/platform.hpp"
#include "rastcrop/rastcrop.hpp"

int main(int argc, char** argv) {
    const std::vector<std::string> args = rast::platform::arguments(argc, argv);
    return rast::run_program([&] { rast::rastcrop::run(args); });
}
