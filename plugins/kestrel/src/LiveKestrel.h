#pragma once

#include <string>

class CKestrelFile;

// The plug-in object LoadInfoCallback serves: the one created or registered
// last. A mutex guards it, and the callback holds it while it loads, so an
// object being destroyed waits for a load in progress.
void MakeLiveKestrel(CKestrelFile* kestrel);
// Clears the live object only when it is `kestrel`.
void ForgetLiveKestrel(CKestrelFile* kestrel);

bool LoadInfoCallback(int target, int index, const char* algorithm, const char* file, std::string& message);
