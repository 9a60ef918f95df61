// RAST_API marks what the shared library exports: the calls of rast.hpp and
// the exception type. Everything else of the library is built with hidden
// visibility and stays inside it.
#pragma once

#if defined(_WIN32)
#define RAST_API  // Windows builds link the library statically
#else
#define RAST_API __attribute__((visibility("default")))
#endif
