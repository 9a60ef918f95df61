// What web/bindings.cpp takes from emscripten, for a native build of it
// (tests/pcx_fields_dump.cpp): the mark that keeps a call in the module,
// which a native program needs no more than any other extern "C" function.
#pragma once

#define EMSCRIPTEN_KEEPALIVE
