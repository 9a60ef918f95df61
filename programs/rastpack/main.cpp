#include <string>
#include <vector>

#include "platform.hpp"
#include "rastpack.hpp"
#include "run_program.hpp"

int main(int argc, char** argv) {
    const std::vector<std::string> args = rast::platform::arguments(argc, argv);
    return rast::run_program([&] { rast::rastpack::run(args); });
}
