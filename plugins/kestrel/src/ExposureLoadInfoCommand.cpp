#include "ExposureLoadInfoCommand.h"

#include "ExposureLoader.h"
#include "ExposureTable.h"
#include "sextant/CMacroPropertyIF.h"

namespace {

constexpr std::uint32_t kMaxArgs = 5;
constexpr std::uint32_t kCountError = 0xFFFFFFFFu;

// Whether argument `position` (1-based) may be read: the call has at least
// that many and at most five arguments (the engine records why not).
bool MayRead(CMacroPropertyIF& call, std::uint32_t position) {
  return call.vfCheckArgCount(position, kMaxArgs) != kCountError;
}

const char* TextOr(const char* text, const char* fallback) { return text != nullptr ? text : fallback; }

}  // namespace

CMacroCategoryCmdExposure_LoadInfo::CMacroCategoryCmdExposure_LoadInfo(std::shared_ptr<ExposureTable> table)
    : CMacroCategoryBase("exposure", "load_info", true, true, "PresetPanel"), m_table(std::move(table)) {}

bool CMacroCategoryCmdExposure_LoadInfo::vfRun(CMacroPropertyIF* call) {
  m_channelMask = 0;
  std::int32_t target = 0;
  std::int32_t index = 1;
  std::string algorithm;
  std::string file;
  // Range errors are the engine's to record; the loader refuses the values.
  if (MayRead(*call, 1)) call->vfGetArgInt(0, 0, 1, &target);
  if (MayRead(*call, 2)) call->vfGetArgInt(1, 1, 4, &index);
  if (MayRead(*call, 3)) algorithm = TextOr(call->vfGetArgString(2), "");
  if (MayRead(*call, 4)) file = TextOr(call->vfResolveMacroPath(TextOr(call->vfGetArgString(3), "")), "");
  if (MayRead(*call, 5)) {
    std::int32_t mask = 0;
    if (!call->vfGetArgInt(4, 0, 0xFFFF, &mask)) return false;
    m_channelMask = static_cast<unsigned>(mask);
  }
  std::string message;
  if (Load(target, index, algorithm.c_str(), file.c_str(), message)) return true;
  call->vfAddError(message.c_str());
  return false;
}

bool CMacroCategoryCmdExposure_LoadInfo::Load(int target, int index, const char* algorithm, const char* file,
                                              std::string& message) {
  return LoadExposureInfo(*m_table, target, index, m_channelMask, algorithm, file, message);
}
