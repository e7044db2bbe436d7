#pragma once

// Marks the classes and functions that libSextant exports. Everything else in
// the library is hidden.
#ifndef SEXTANT_API
#define SEXTANT_API __attribute__((visibility("default")))
#endif
