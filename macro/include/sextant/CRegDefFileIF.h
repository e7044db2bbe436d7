#pragma once

#include <cstdint>
#include <memory>

#include "sextant/SextantApi.h"

// Register definition files: the sectioned format ([ENDIAN] and [REGISTER]
// sections of comma-separated lines, plain or encoded as .rgi) made by
// CreateRegDefFile, and the column format (one register per line, HiAddress
// lines, "//." continuations) made by CreatePSCRegDefFile.
//
// Use: create; vfLoad; read vfGetErrorCount/vfGetErrorMessage; walk the
// records with vfGetRegisterCount/vfGetRegister; DeleteRegDefFile. Objects
// are destroyed only through DeleteRegDefFile, so they die in libSextant.
// Texts and records handed out belong to the object and stay valid until it
// is deleted (records: until it is loaded again; vfMergeFields invalidates
// only the records it removes). One thread at a time.
//
// The order of the virtual operations is fixed: separately built hosts call
// them by slot.

// One register record. The wire selector is 0 for the 3-wire bus and 1 for
// the 2-wire bus.
class CRegFieldsIF {
 public:
  virtual ~CRegFieldsIF() = default;
  virtual uint32_t vfGetId() = 0;
  virtual const char* vfGetName() = 0;
  virtual uint32_t vfGetInitialValue() = 0;
  virtual uint32_t vfGetAddress2Wire() = 0;
  virtual uint32_t vfGetAddress3Wire() = 0;
  // 3-wire address for 0, 2-wire address for 1, 0 otherwise.
  virtual uint32_t vfGetAddress(int wire) = 0;
  virtual uint8_t vfGetLsb() = 0;
  virtual uint8_t vfGetLength() = 0;
  // 0 read only, 1 write only, 2 read and write, 255 not connected.
  virtual uint32_t vfGetRw() = 0;
  virtual const char* vfGetDescription() = 0;
  virtual const char* vfGetFunction() = 0;
  // Big-endian (high byte at the lower address): 3-wire for 0, 2-wire else.
  virtual bool vfIsHiAddress(int wire) = 0;
  virtual bool vfHasAddress2Wire() = 0;
  virtual bool vfHasAddress3Wire() = 0;
};

class SEXTANT_API CRegDefFileIF {
 public:
  CRegDefFileIF();
  CRegDefFileIF(const CRegDefFileIF& other);
  virtual ~CRegDefFileIF();
  CRegDefFileIF& operator=(const CRegDefFileIF& other);

  // Reads the file, adding to what an earlier load read; null counts as the
  // empty path. True when everything was read without error.
  virtual bool vfLoad(const char* path) = 0;
  virtual uint32_t vfGetErrorCount() = 0;
  // The message, or "" when the index is out of range.
  virtual const char* vfGetErrorMessage(uint32_t index) = 0;
  virtual uint32_t vfGetRegisterCount() = 0;
  // The record, or null when the index is out of range.
  virtual CRegFieldsIF* vfGetRegister(uint32_t index) = 0;
  // The token texts of the loaded file (sectioned format only).
  virtual uint32_t vfGetPreambleCount() = 0;
  // That token text, or null when the index is out of range.
  virtual const char* vfGetPreamble(int index) = 0;
  // Byte order of addresses 0 to ff, then every record; CR LF line ends.
  // Valid until the next call.
  virtual const char* vfGetDumpText() = 0;
};

// The sectioned format.
class SEXTANT_API CRegDefFile : public CRegDefFileIF {
 public:
  CRegDefFile();
  ~CRegDefFile() override;
  CRegDefFile(const CRegDefFile&) = delete;
  CRegDefFile& operator=(const CRegDefFile&) = delete;

  bool vfLoad(const char* path) override;
  uint32_t vfGetErrorCount() override;
  const char* vfGetErrorMessage(uint32_t index) override;
  uint32_t vfGetRegisterCount() override;
  CRegFieldsIF* vfGetRegister(uint32_t index) override;
  uint32_t vfGetPreambleCount() override;
  const char* vfGetPreamble(int index) override;
  const char* vfGetDumpText() override;

  struct SContent;

 protected:
  SContent& Content() { return *m_content; }

 private:
  std::unique_ptr<SContent> m_content;
};

// The column format.
class SEXTANT_API PSCRegDefFile : public CRegDefFile {
 public:
  PSCRegDefFile();
  ~PSCRegDefFile() override;

  // Never false except when the file does not open.
  bool vfLoad(const char* path) override;
  // Joins neighbouring records of one 2-wire address whose bit fields
  // adjoin; always true.
  virtual bool vfMergeFields();
};

// New empty objects; null when memory runs out.
SEXTANT_API CRegDefFileIF* CreateRegDefFile();
SEXTANT_API CRegDefFileIF* CreatePSCRegDefFile();
// Destroys the object; null is ignored.
SEXTANT_API void DeleteRegDefFile(CRegDefFileIF* file);
