/* Test-only module with a file version (tq_set_file_version) and an attach
   entry that accepts; counts its attaches. */
#include <stdbool.h>

static int attaches;

__attribute__((visibility("default"))) bool tq_module_attach(void) {
  ++attaches;
  return true;
}
__attribute__((visibility("default"))) int tq_test_attaches(void) { return attaches; }
__attribute__((visibility("default"))) int tq_test_answer(void) { return 42; }
