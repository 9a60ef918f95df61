/*
 * Runs rastpack's run() on the arguments inside run_program, whose result is the exit status.
 */
#include <string>
#include <vector>

#include "common/console.hpp"
#include "common/run_program.hpp"
#include "rastpack/rastpack.hpp"

int main(int argc, char** argv) {
    const std::vector<std::string> args = rast::console::arguments(argc, argv);
    return rast::run_program([&] { rast::rastpack::run(args); });
}
