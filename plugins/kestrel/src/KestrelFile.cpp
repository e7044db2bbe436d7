/*
 * Implements the plug-in object as a thin layer over a table it shares with the macro command.
 * Registration makes a new table and hands it to a new command; loads then reach that table
 * through the command, while the per-target operations read and write it through the three private
 * helpers. Before the first registration there is no table, and these operations return false.
 */
#include "KestrelFile.h"

#include "ExposureLoadInfoCommand.h"
#include "ExposureTable.h"
#include "LiveKestrel.h"
#include "sextant/CMacroFileIF.h"

namespace {

constexpr unsigned kGain = 0;
constexpr unsigned kExposure = 1;
// Passed to both the calculation and the setting of a value, so the two work with the same time.
constexpr int kUnitTime = 0;

// Frees the command in this module, as the engine asks of a registration.
void DeleteExposureCommand(CMacroCategoryBase* command) { delete command; }

}  // namespace

// Runs before the members are destroyed, so a callback that still holds the lock finds the table
// and file pointer intact.
CKestrelFile::~CKestrelFile() { ForgetLiveKestrel(this); }

bool CKestrelFile::RegisterMacroCategory(CMacroFileIF* file) {
  if (file == nullptr) return false;
  try {
    // A new table instead of a cleared one: a command registered earlier keeps its own table
    // through its shared pointer.
    m_table = std::make_shared<ExposureTable>();
  } catch (const std::bad_alloc&) {
    m_table.reset();
    return false;
  }
  m_file = file;
  MakeLiveKestrel(this);
  // The command is allocated here and goes in with a deleter from this module, so allocation and
  // release use the same one.
  file->vfRegisterCategory(DeleteExposureCommand, new CMacroCategoryCmdExposure_LoadInfo(m_table), false);
  return true;
}

LoadInfoFunction CKestrelFile::GetLoadInfoFunction() { return LoadInfoCallback; }

bool CKestrelFile::LoadThroughCommand(int target, int index, const char* algorithm, const char* file,
                                      std::string& message) {
  // Returns before the message is touched, as does a file without the command; the cast gives null
  // then.
  if (m_file == nullptr) return false;
  auto* command =
      dynamic_cast<CMacroCategoryCmdExposure_LoadInfo*>(m_file->vfGetMacroCategoryObject("exposure", "load_info"));
  return command != nullptr && command->Load(target, index, algorithm, file, message);
}

bool CKestrelFile::Calculate(unsigned target, unsigned row, unsigned column, ExposureResult* result) {
  // Needs a stored value as well as a profile, because the value is the input of the calculation.
  ExposureControl* control = LoadedRowWithValue(m_table.get(), target, row, column);
  return control != nullptr && result != nullptr &&
         control->specs[column]->Calculate(control->values[column], kUnitTime, result);
}

bool CKestrelFile::GetValue(unsigned target, unsigned row, unsigned column, double* value) {
  ExposureControl* control = LoadedRowWithValue(m_table.get(), target, row, column);
  if (control == nullptr || value == nullptr) return false;
  *value = control->values[column];
  return true;
}

bool CKestrelFile::SetValue(unsigned target, unsigned row, unsigned column, double value) {
  // Asks only for a profile, unlike the two readers above, since a first value may be set where
  // none is stored yet.
  ExposureControl* control = LoadedRow(m_table.get(), target, row, column);
  return control != nullptr && control->SetValue(kUnitTime, value, static_cast<int>(column));
}

bool CKestrelFile::CalculateTarget0(unsigned row, unsigned column, ExposureResult* result) {
  return Calculate(kGain, row, column, result);
}

bool CKestrelFile::CalculateTarget1(unsigned row, unsigned column, ExposureResult* result) {
  return Calculate(kExposure, row, column, result);
}

bool CKestrelFile::IsLoadedTarget0(unsigned row, unsigned column) {
  return LoadedRow(m_table.get(), kGain, row, column) != nullptr;
}

bool CKestrelFile::IsLoadedTarget1(unsigned row, unsigned column) {
  return LoadedRow(m_table.get(), kExposure, row, column) != nullptr;
}

bool CKestrelFile::GetValueTarget0(unsigned row, unsigned column, double* value) {
  return GetValue(kGain, row, column, value);
}

bool CKestrelFile::GetValueTarget1(unsigned row, unsigned column, double* value) {
  return GetValue(kExposure, row, column, value);
}

bool CKestrelFile::SetValueTarget0(unsigned row, unsigned column, double value) {
  return SetValue(kGain, row, column, value);
}

bool CKestrelFile::SetValueTarget1(unsigned row, unsigned column, double value) {
  return SetValue(kExposure, row, column, value);
}
