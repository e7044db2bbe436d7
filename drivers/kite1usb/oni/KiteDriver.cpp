// First: the platform's Windows types must come before OpenNI2's TRUE and FALSE.
#include "kite1usb/BoardModule.h"

#include "KiteDriver.h"

#include <cstring>
#include <string>
#include <string_view>

#include "KiteDevice.h"
#include "kite1usb/DialogInput.h"
#include "kite1usb/KiteUsbIds.h"
#include "oni_usb.h"
#include "tq/usb/open_failure.h"
#include "tq/win32/guid.h"

namespace {

constexpr std::uint16_t kVendorId = 0x7E2B;
constexpr std::uint16_t kProductId = 0x01B1;
constexpr const char* kVendorName = "Quil Corporation";
// The name of a board whose kind could not be read because the USB layer
// refused to open it.
constexpr const char* kUnreadKindName = "KITE";

// The kinds shown as OpenNI2 devices: KITE2, KITE-F1, KITE-mini2, KITE3.
bool IsListedKind(std::uint32_t kind)
{
    return kind == 3 || kind == 5 || kind == 6 || kind == 8;
}

// The kind as board selection reads it; 0xFF when the board does not answer.
std::uint32_t ReadBoardKind(CBoardModule& board)
{
    try {
        return board.DetectBoardType();
    } catch (EUSBModuleException) {
        return 0xFF;
    }
}

}  // namespace

KiteDriver::KiteDriver(OniDriverServices* services)
    : DriverBase(services), m_messages("KiteDriver", getServices()), m_logWriter(getServices())
{
}

KiteDriver::~KiteDriver()
{
    if (m_logWriter.IsRegistered()) m_logWriter.Unregister();
}

OniStatus KiteDriver::initialize(oni::driver::DeviceConnectedCallback connected,
                                 oni::driver::DeviceDisconnectedCallback disconnected,
                                 oni::driver::DeviceStateChangedCallback stateChanged, void* cookie)
{
    DriverBase::initialize(connected, disconnected, stateChanged, cookie);
    // OpenNI2 filters what reaches its log; the driver hands it everything.
    xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_VERBOSE);
    if (!m_logWriter.IsRegistered()) m_logWriter.Register();

    oniutil::usb_set_interface_guid(&kKiteInterfaceGuid);
    const oniutil::usb_status started = oniutil::usb_init();
    if (started != oniutil::usb_ok) {
        m_messages.Report(XN_LOG_ERROR, "Failed to initialize KITE device: xnRet=%d", static_cast<int>(started));
        m_logWriter.Unregister();
        return ONI_STATUS_ERROR;
    }
    const oniutil::usb_path_text* paths = nullptr;
    std::uint32_t count = 0;
    const oniutil::usb_status listed = oniutil::usb_enumerate(kVendorId, kProductId, &paths, &count);
    if (listed != oniutil::usb_ok || paths == nullptr) {
        m_messages.Report(XN_LOG_ERROR, "Failed to enumerate KITE device: xnRet=%d", static_cast<int>(listed));
        count = 0;
    }
    for (std::uint32_t i = 0; i < count; ++i) ListBoard(paths[i]);
    if (paths != nullptr) oniutil::usb_free_list(paths);
    oniutil::usb_shutdown();
    return ONI_STATUS_OK;
}

void KiteDriver::ListBoard(const char* path)
{
    // A URI that is not the whole path would name no board.
    if (std::strlen(path) >= sizeof(OniDeviceInfo::uri)) {
        xnLogError(m_messages.Mask(), "Device path too long: '%s'", path);
        return;
    }
    CBoardModule board;
    if (!board.SelectDevicePath(path)) {
        xnLogError(m_messages.Mask(), "Failed to select USB device: '%s'", path);
        ReportOpenFailure(path);
        // Listed all the same, as the other drivers list a board without
        // opening it: an application sees the board, and its open says why
        // it cannot be used (no permission, another program has it).
        if (!tq::usb::last_open_failure(path).empty()) AddEntry(path, kUnreadKindName, false);
        return;
    }
    std::string name;
    if (NameServedKind(ReadBoardKind(board), XN_LOG_INFO, name)) AddEntry(path, name.c_str(), true);
}

bool KiteDriver::NameServedKind(std::uint32_t kind, XnLogSeverity severity, std::string& name) const
{
    if (!CDialogInput::GetBoardKindName(kind, name)) {
        m_messages.Report(XN_LOG_ERROR, "Failed to get board type name: BoardType=[0x%X]", kind);
        return false;
    }
    if (!IsListedKind(kind)) {
        m_messages.Report(severity, "%s is not suuported device", name.c_str());
        return false;
    }
    return true;
}

void KiteDriver::AddEntry(const char* path, const char* name, bool kindRead)
{
    auto info = std::make_unique<OniDeviceInfo>();
    std::memset(info.get(), 0, sizeof(OniDeviceInfo));
    std::strcpy(info->uri, path);
    std::strncpy(info->vendor, kVendorName, sizeof(info->vendor) - 1);
    std::strncpy(info->name, name, sizeof(info->name) - 1);
    info->usbVendorId = kVendorId;
    info->usbProductId = kProductId;
    m_entries.push_back({std::move(info), nullptr, kindRead});
    deviceConnected(m_entries.back().info.get());
}

bool KiteDriver::TakeKindAtOpen(Entry& entry, const KiteDevice& device)
{
    std::string name;
    // Refused as an error: the application asked for this board.
    if (!NameServedKind(device.GetBoardKind(), XN_LOG_ERROR, name)) return false;
    std::memset(entry.info->name, 0, sizeof(entry.info->name));
    std::strncpy(entry.info->name, name.c_str(), sizeof(entry.info->name) - 1);
    entry.kindRead = true;
    return true;
}

oni::driver::DeviceBase* KiteDriver::deviceOpen(const char* uri, const char*)
{
    Entry* found = nullptr;
    for (Entry& entry : m_entries) {
        if (uri != nullptr && std::strcmp(entry.info->uri, uri) == 0) {
            found = &entry;
            break;
        }
    }
    if (found == nullptr) {
        m_messages.AppendErrorLog("Looking for '%s'", uri != nullptr ? uri : "");
        return nullptr;
    }
    if (found->device) return found->device.get();
    auto device = std::make_unique<KiteDevice>(found->info.get(), getServices());
    if (!device->Initialize() || !device->SelectDevice()) {
        ReportOpenFailure(uri);
        return nullptr;
    }
    // The icf folder and all else the device derives from the kind follow
    // the name, so a kind not read at listing is read before them.
    if (!found->kindRead && !TakeKindAtOpen(*found, *device)) return nullptr;
    device->IndexIcfFiles();
    found->device = std::move(device);
    return found->device.get();
}

void KiteDriver::ReportOpenFailure(const char* path) const
{
    const std::string reason = tq::usb::open_failure_reason(path);
    if (!reason.empty()) m_messages.Report(XN_LOG_ERROR, "%s", reason.c_str());
}

void KiteDriver::deviceClose(oni::driver::DeviceBase* device)
{
    for (Entry& entry : m_entries) {
        if (device == nullptr || entry.device.get() != device) continue;
        std::unique_ptr<KiteDevice> closing = std::move(entry.device);
        closing->StopStream();
        closing->DeselectDevice();
        closing->Teardown();
        if (closing->HasStream()) m_closed.push_back(std::move(closing));
        return;
    }
}

OniStatus KiteDriver::tryDevice(const char* uri)
{
    if (uri == nullptr) return ONI_STATUS_ERROR;
    // A KITE interface path ends with the class: "...#{guid}".
    const std::string_view path(uri);
    const auto hash = path.rfind('#');
    if (hash != std::string_view::npos && tq::win32::parse_guid(path.substr(hash + 1)) == kKiteInterfaceGuid) {
        ReportOpenFailure(uri);
    }
    return ONI_STATUS_ERROR;
}

void KiteDriver::shutdown()
{
    m_closed.clear();
    m_entries.clear();
    if (m_logWriter.IsRegistered()) m_logWriter.Unregister();
}
