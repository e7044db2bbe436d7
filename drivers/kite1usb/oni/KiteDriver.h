#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KiteMessages.h"
#include "oni_driver_api.h"
#include "oniutil/driver_services_log_writer.h"

class KiteDevice;

// The object OpenNI2 creates when it loads the plug-in: lists the KITE2,
// KITE-F1, KITE-mini2 and KITE3 boards present at initialise (no hot plug)
// and opens and closes them as devices whose URI is the board's device path.
class KiteDriver : public oni::driver::DriverBase
{
public:
    explicit KiteDriver(OniDriverServices* services);
    ~KiteDriver() override;
    KiteDriver(const KiteDriver&) = delete;
    KiteDriver& operator=(const KiteDriver&) = delete;

    OniStatus initialize(oni::driver::DeviceConnectedCallback connected,
                         oni::driver::DeviceDisconnectedCallback disconnected,
                         oni::driver::DeviceStateChangedCallback stateChanged, void* cookie) override;
    oni::driver::DeviceBase* deviceOpen(const char* uri, const char* mode) override;
    void deviceClose(oni::driver::DeviceBase* device) override;
    void shutdown() override;
    // OpenNI2 asks every driver about a URI missing from its list: for a
    // KITE board's path this says why the USB layer could not open it, when
    // it knows. It stays unlisted (an error) as before.
    OniStatus tryDevice(const char* uri) override;

private:
    // A listed board: its record, its device once opened, and whether its
    // kind has been read (a board listed as "KITE" has it read at its open).
    struct Entry
    {
        std::unique_ptr<OniDeviceInfo> info;
        std::unique_ptr<KiteDevice> device;
        bool kindRead = false;
    };

    // Reads the kind of the board behind the path and lists it when it is
    // one of the driver's kinds; a board the USB layer refused to open is
    // listed as "KITE", so that its open says why.
    void ListBoard(const char* path);
    void AddEntry(const char* path, const char* name, bool kindRead);
    // The name of a kind the driver serves; false for any other kind, logged
    // with its error-log twin: a kind without a name as an error, a named
    // kind the driver does not serve at `severity`.
    bool NameServedKind(std::uint32_t kind, XnLogSeverity severity, std::string& name) const;
    // The entry of a board whose kind was not read at listing takes the kind
    // of the opened device; false, refusing the open, when the driver does
    // not serve it.
    bool TakeKindAtOpen(Entry& entry, const KiteDevice& device);
    // After a failed open of the board at `path`: why the USB layer could not
    // open it (permission, busy, gone), when it knows, as one error line.
    void ReportOpenFailure(const char* path) const;

    KiteMessages m_messages;
    oniutil::DriverServicesLogWriter m_logWriter;
    std::vector<Entry> m_entries;
    // Closed devices whose stream OpenNI2 still holds: OpenNI2 closes a
    // device before it destroys the device's stream.
    std::vector<std::unique_ptr<KiteDevice>> m_closed;
};
