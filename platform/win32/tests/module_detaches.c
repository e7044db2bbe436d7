/* Test-only module that counts its attaches and detaches in the process's
   environment, which outlives the module. */
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>

static void bump(const char* name) {
  const char* value = getenv(name);
  char text[16];
  snprintf(text, sizeof text, "%d", (value != NULL ? atoi(value) : 0) + 1);
  setenv(name, text, 1);
}

__attribute__((visibility("default"))) bool tq_module_attach(void) {
  bump("TQ_TEST_ATTACHES");
  return true;
}
__attribute__((visibility("default"))) void tq_module_detach(void) { bump("TQ_TEST_DETACHES"); }
