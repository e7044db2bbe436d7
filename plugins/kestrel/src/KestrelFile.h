#pragma once

#include <memory>
#include <string>

#include "kestrel/KestrelIF.h"

struct ExposureTable;
class ExposureControl;

// The plug-in object: the exposure table of its last registration (shared
// with the command registered then) and the macro file it registered into.
class CKestrelFile final : public CKestrelIF {
 public:
  CKestrelFile() = default;
  ~CKestrelFile() override;

  bool RegisterMacroCategory(CMacroFileIF* file) override;
  LoadInfoFunction GetLoadInfoFunction() override;
  bool CalculateTarget0(unsigned row, unsigned column, ExposureResult* result) override;
  bool CalculateTarget1(unsigned row, unsigned column, ExposureResult* result) override;
  bool IsLoadedTarget0(unsigned row, unsigned column) override;
  bool IsLoadedTarget1(unsigned row, unsigned column) override;
  bool GetValueTarget0(unsigned row, unsigned column, double* value) override;
  bool GetValueTarget1(unsigned row, unsigned column, double* value) override;
  bool SetValueTarget0(unsigned row, unsigned column, double value) override;
  bool SetValueTarget1(unsigned row, unsigned column, double value) override;

  // Runs the loader of the exposure.load_info command in the remembered
  // macro file; false, message untouched, when there is none.
  bool LoadThroughCommand(int target, int index, const char* algorithm, const char* file, std::string& message);

  // The table of the last registration (null before the first).
  std::shared_ptr<const ExposureTable> GetTable() const { return m_table; }

 private:
  bool Calculate(unsigned target, unsigned row, unsigned column, ExposureResult* result);
  bool GetValue(unsigned target, unsigned row, unsigned column, double* value);
  bool SetValue(unsigned target, unsigned row, unsigned column, double value);

  std::shared_ptr<ExposureTable> m_table;
  CMacroFileIF* m_file = nullptr;
};
