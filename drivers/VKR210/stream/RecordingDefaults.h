#pragma once

class RegisterAccess;

// The board actions of recording and playback, each a macro file of the
// board's common folder or, without one, the board's own register sequence.
enum class RecordingMacro
{
    RecStart,
    RecStop,
    PlayStart,
    PlayStop,
    RecCount,
    RecState,
};

// "RecStart" and so on: the macro file's name without ".ism".
const char* RecordingMacroName(RecordingMacro macro);

// The default of `macro` on the board's architecture, with its arguments
// and results in the input panel's integer variables; false when a transfer
// fails or (Garnet) the board's status bit stays clear for 5 s.
bool RunRecordingDefault(RecordingMacro macro, RegisterAccess& access);
