#include <string>
#include <vector>

#include "files/platform.hpp"
#include "rastinfo/rastinfo.hpp"

int main(int argc, char** argv) {
    const std::vector<std::string> args = rast::platform::arguments(argc, argv);
    return rast::rastinfo::run(args);
}
