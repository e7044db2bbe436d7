// Linked into every program that drives OpenNI2 through hot plug, for the
// leak checker of the address-sanitizer build. Only allocations made inside
// libOpenNI2.so are suppressed: OpenNI2 2.2 drops the device object of a
// disconnected device (with its copy of the device information) from its
// list without freeing it. Everything our code allocates is still checked.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() { return "leak:libOpenNI2.so\n"; }
