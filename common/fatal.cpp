#include "fatal.hpp"

#include "platform.hpp"

namespace rast {

void fatal(const std::string& message) {
    throw FatalError(message);
}

int run_program(const std::function<void()>& body) {
    try {
        body();
        return 0;
    } catch (const FatalError& e) {  // GCOVR_EXCL_BR_LINE: only a FatalError comes in here
        // One write keeps the message in one piece.
        platform::write_stderr(std::string(e.what()) + "\n");
        return 1;
    }
}

}  // namespace rast
