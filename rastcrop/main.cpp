/*
 * Hands the arguments after the program name to rastcrop::run, inside run_program, whose result is
 * the exit status.
 */
#include <string>
#include <vector>

#include "fatal.hpp"
#include "rastcrop.hpp"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return rast::run_program([&] { rast::rastcrop::run(args); });
}
