/* Test-only preload: holds a program's save at the moment its temporary file
 * is whole and about to be renamed over the file it replaces, so that a test
 * can act on the save under way without a race. With TQ_TEST_HOLD_SAVES
 * naming a FIFO, each rename of a temporary file (".tq-tmp." in its name)
 * first writes the temporary file's path and a line feed into the FIFO and
 * closes it, then opens the FIFO for reading, which waits until the test
 * opens it for writing: the test lets the save go on, or ends the program
 * meanwhile. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void tell_and_wait(const char* fifo, const char* temporary) {
  int fd = open(fifo, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  const size_t length = strlen(temporary);
  if (write(fd, temporary, length) != (ssize_t)length || write(fd, "\n", 1) != 1) {
    close(fd);
    return;
  }
  close(fd);
  fd = open(fifo, O_RDONLY | O_CLOEXEC);
  if (fd >= 0) close(fd);
}

__attribute__((visibility("default"))) int rename(const char* from, const char* to) {
  int (*const real)(const char*, const char*) = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
  const char* fifo = getenv("TQ_TEST_HOLD_SAVES");
  if (fifo != NULL && strstr(from, ".tq-tmp.") != NULL) tell_and_wait(fifo, from);
  return real(from, to);
}
