#pragma once

class CMacroFileIF;
class CMacroCategoryBase;
class CBoardModuleIF;
class CSensorRegDataTableIF;
class CSensorRegInfoTableIF;
class CDviRegDataTableIF;
class CDialogInput;
class CKestrelIF;

// Creates every KITE macro command and registers it into `file`, which owns
// the commands from then on and frees them through DeleteMacroCategory. The
// commands keep the given objects (owned by the caller) for the life of the
// file. `initialise` is true when the file runs as the board's
// initialisation macro. Always true: the engine's answers are not examined.
bool RegisterMacroCategories(CMacroFileIF* file, CBoardModuleIF* board, CBoardModuleIF* extBoard,
                             CSensorRegDataTableIF* dataTable, CSensorRegInfoTableIF* infoTable,
                             CDviRegDataTableIF* dviTable, CDialogInput* boardSelection, CKestrelIF* kestrel,
                             bool initialise);

// The deleter given with every registration, so that the commands die in
// this module. Null is accepted.
void DeleteMacroCategory(CMacroCategoryBase* command);
