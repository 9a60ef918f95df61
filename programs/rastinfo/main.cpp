/*
 * Turns the arguments into strings and returns run's result as exit status.
 */
#include <string>
#include <vector>

#include "common/console.hpp"
#include "rastinfo/rastinfo.hpp"

int main(int argc, char** argv) {
    const std::vector<std::string> args = rast::console::arguments(argc, argv);
    return rast::rastinfo::run(args);
}
