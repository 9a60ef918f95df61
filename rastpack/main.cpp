/*
 * Copies argv without the program name for rastpack::run; run_program's return value becomes the
 * exit status.
 */
#include <string>
#include <vector>

#include "fatal.hpp"
#include "rastpack.hpp"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return rast::run_program([&] { rast::rastpack::run(args); });
}
