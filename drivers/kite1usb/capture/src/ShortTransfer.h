#pragma once

// Whether the calling thread's last transfer failed for moving fewer bytes
// than asked (the transport's last error 13). Apart from the grabber because
// the platform's Windows types and OpenNI2's headers do not mix in one file.
bool LastTransferWasShort();
