#pragma once

// The drivers' log, standing in for the log of OpenNI2's utility layer, which
// Debian does not ship. Each plug-in links its own copy: masks and writers are
// per plug-in, as they would be with that layer built in.
//
// An entry is written when its severity reaches the minimum of its mask and
// at least one writer is registered; otherwise it is dropped unformatted.
// Every function may be called from any thread.

enum XnLogSeverity {
  XN_LOG_VERBOSE = 0,
  XN_LOG_INFO = 1,
  XN_LOG_WARNING = 2,
  XN_LOG_ERROR = 3,
  // A mask at this minimum writes nothing; every mask starts there.
  XN_LOG_SEVERITY_NONE = 10,
};

// The mask name that sets the minimum of every mask at once.
inline constexpr const char* XN_LOG_MASK_ALL = "ALL";

struct XnLogEntry {
  XnLogSeverity nSeverity;
  const char* strFile;
  int nLine;
  const char* strMask;
  const char* strMessage;
};

// A destination of entries. Register() runs OnRegister() first; when the
// writer cannot be entered, OnUnregister() runs and the result is false.
// Unregister() removes the writer, then runs OnUnregister(). Once Unregister()
// returns, no write reaches the writer. A derived writer unregisters in its
// own destructor; the base only removes a writer still registered, without
// its hook.
class XnLogWriterBase {
 public:
  XnLogWriterBase() = default;
  virtual ~XnLogWriterBase();
  XnLogWriterBase(const XnLogWriterBase&) = delete;
  XnLogWriterBase& operator=(const XnLogWriterBase&) = delete;

  virtual void WriteEntry(const XnLogEntry* entry) = 0;
  virtual void WriteUnformatted(const char* text) = 0;
  virtual void OnRegister() {}
  virtual void OnUnregister() {}

  bool Register();
  void Unregister();
  bool IsRegistered() const;
};

// Sets the minimum severity of one mask, or of every mask for XN_LOG_MASK_ALL
// (which also becomes the minimum of masks not named yet).
void xnLogSetMaskMinSeverity(const char* mask, XnLogSeverity minSeverity);
XnLogSeverity xnLogGetMaskMinSeverity(const char* mask);
bool xnLogIsEnabled(const char* mask, XnLogSeverity severity);

void xnLogWrite(const char* mask, XnLogSeverity severity, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
// Text handed to every writer as it is, whatever the masks say.
void xnLogWriteUnformatted(const char* text);

#define xnLogVerbose(mask, ...) xnLogWrite(mask, XN_LOG_VERBOSE, __FILE__, __LINE__, __VA_ARGS__)
#define xnLogInfo(mask, ...) xnLogWrite(mask, XN_LOG_INFO, __FILE__, __LINE__, __VA_ARGS__)
#define xnLogWarning(mask, ...) xnLogWrite(mask, XN_LOG_WARNING, __FILE__, __LINE__, __VA_ARGS__)
#define xnLogError(mask, ...) xnLogWrite(mask, XN_LOG_ERROR, __FILE__, __LINE__, __VA_ARGS__)
