#pragma once

// C accessors of libsextant_testhost.so for the tests that load it.
extern "C" {
// Registers every command of the host into file; false if any was refused.
bool SextantRegisterCommands(class CMacroFileIF* file);
// Live command objects made by the host.
int SextantTestHostLiveObjects();
// Full names the deleter received, in order, one per line.
const char* SextantTestHostDeleterOrder();
// Number of command calls so far.
int SextantTestHostCallCount();
// Blocks until sensor.hold() has been entered; then lets it return.
void SextantTestHostWaitForHold();
void SextantTestHostReleaseHold();
// Forgets the recorded state (registers, counts, deleter order).
void SextantTestHostReset();
}
