// How many processors a POSIX process may use: its affinity mask, which
// taskset and cgroups narrow.
#include <sched.h>

#include "os.hpp"

namespace rast::os {

unsigned usable_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int status = ::sched_getaffinity(0, sizeof set, &set);
    if (status != 0)  // GCOVR_EXCL_BR_LINE: cannot fail for this process
        return 0;     // GCOVR_EXCL_LINE
    return static_cast<unsigned>(CPU_COUNT(&set));
}

}  // namespace rast::os
