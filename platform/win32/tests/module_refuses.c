/* Test-only module whose attach entry refuses the load. */
#include <stdbool.h>

__attribute__((visibility("default"))) bool tq_module_attach(void) { return false; }
__attribute__((visibility("default"))) int tq_test_answer(void) { return 7; }
