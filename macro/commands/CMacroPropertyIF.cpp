/*
 * Defines the interface's special members out of line; copying carries no state over.
 */
#include <sextant/CMacroPropertyIF.h>

CMacroPropertyIF::CMacroPropertyIF() = default;

CMacroPropertyIF::CMacroPropertyIF(const CMacroPropertyIF&) {}

CMacroPropertyIF::~CMacroPropertyIF() = default;

CMacroPropertyIF& CMacroPropertyIF::operator=(const CMacroPropertyIF&) { return *this; }
