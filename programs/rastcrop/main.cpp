/*
 * Collects the arguments and runs the crop inside run_program, whose result becomes the exit
 * status.
 */
#include <string>
#include <vector>

#include "common/console.hpp"
#include "common/run_program.hpp"
#include "rastcrop/rastcrop.hpp"

int main(int argc, char** argv) {
    const std::vector<std::string> args = rast::console::arguments(argc, argv);
    return rast::run_program([&] { rast::rastcrop::run(args); });
}
