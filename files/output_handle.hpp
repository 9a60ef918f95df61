// What the handle of files/output_c.h holds: the output, the sink that
// writes its file, and whether a write has failed (then it is never
// committed). Apart from output_c.cpp, only tests look inside.
#pragma once

#include "files/file_stream.hpp"
#include "files/files.hpp"

struct files_output {
    rast::files::Output output;
    rast::files::FileSink sink;
    bool failed = false;
};
