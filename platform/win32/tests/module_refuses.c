/* Test-only module whose attach entry refuses the load, saying why. */
#include <stdbool.h>

__attribute__((visibility("default"))) bool tq_module_attach(void) { return false; }
__attribute__((visibility("default"))) const char* tq_module_refusal(void) { return "the test module says no"; }
__attribute__((visibility("default"))) int tq_test_answer(void) { return 7; }
