#include "common/run_program.hpp"

#include <new>

#include "common/console.hpp"
#include "common/fatal.hpp"
#include "files/files.hpp"

namespace rast {

int run_program(const std::function<void()>& body) {
    files::prepare_process();
    try {
        body();
        return 0;
    } catch (const FatalError& e) {
        // One write keeps the message in one piece.
        console::write_stderr(std::string(e.what()) + "\n");
        return 1;
    } catch (const std::bad_alloc&) {
        // The stream buffers are allocated when the files are open; without
        // them the run cannot go on either.
        console::write_stderr("memory not enough\n");
        return 1;
    }
}

}  // namespace rast
