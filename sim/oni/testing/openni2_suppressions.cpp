// Linked into every program that drives OpenNI2 through hot plug, for the
// sanitizer builds. Only what happens inside libOpenNI2.so is suppressed;
// everything of our own is still checked.
//
// Leaks: OpenNI2 2.2 drops the device object of a disconnected device (with
// its copy of the device information) from its list without freeing it.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libOpenNI2.so\n";
}

// Mutexes: OpenNI2's operating-system layer unlocks its critical sections
// in a way the thread sanitizer takes for an unlock of an unlocked mutex.
// Lock order: OpenNI2 takes its event lock and its device-list lock in one
// order while it raises a hot-plug event and in the other while it drops
// its callbacks at shutdown. The simulated-module plug-in never raises an
// event while the host shuts down (a plug or unplug returns only once its
// event was raised), so the two never meet.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
  return "mutex:libOpenNI2.so\n"
         "deadlock:libOpenNI2.so\n";
}
