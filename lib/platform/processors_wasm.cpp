// The WebAssembly build runs in the page's one thread (it is built without
// threads), so the streams and the codec take the one-thread path.
#include "os.hpp"

namespace rast::os {

unsigned usable_processors() {
    return 1;
}

}  // namespace rast::os
