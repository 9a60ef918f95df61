#include <string>
#include <vector>

#include "common/run_program.hpp"
#include "files/platform.hpp"
#include "rastpack/rastpack.hpp"

int main(int argc, char** argv) {
    const std::vector<std::string> args = rast::platform::arguments(argc, argv);
    return rast::run_program([&] { rast::rastpack::run(args); });
}
