// The sequence both programs run on their two files, written once.
#pragma once

#include <functional>
#include <string>

#include "common/failure_text.hpp"
#include "rast/stream.hpp"

namespace rast {

// A program's own texts for the ways the sequence fails before the codec
// runs; the codec's failures get the program's texts from failure_text().
struct FileTexts {
    const char* input_not_found;
    const char* output_cannot_open;
    // The names look swapped: the existing output is left alone.
    const char* names_swapped;
};

// Opens `input`, refuses an `output` that is the same file, refuses a pair
// of names that is plainly the wrong way round (rastcrop over a PCX file,
// rastpack from a PCX file over a file that is not one; see convert.cpp),
// creates the output and runs `work` from one to the other (the library's
// pack or crop, which closes the output).
// The output is written to a temporary file that replaces it only when
// every write and the close have succeeded, so a failed run leaves the
// output name as it was. Every failure ends the run through fatal() with
// one of `texts` or `program`'s text for the codec's failure.
void convert_file(Program program, const std::string& input, const std::string& output,
                  const FileTexts& texts, const std::function<void(Source&, Sink&)>& work);

}  // namespace rast
