#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "icf/IcfStatus.h"
#include "icf/ZvDeviceInfo.h"

// The icf file analyzer: finds the icf files of one board under an icfs
// folder, reads their header blocks into records and answers lookups by
// name. Used from one thread at a time. Logs under "ZvAnaIcfInfoImpl".
class ZvAnaIcfInfoImpl
{
public:
    ZvAnaIcfInfoImpl();
    ZvAnaIcfInfoImpl(const ZvAnaIcfInfoImpl&) = delete;
    ZvAnaIcfInfoImpl& operator=(const ZvAnaIcfInfoImpl&) = delete;

    // Analyses every "*.icf" file under `<icfsFolder>/<board>/`, sub-folders
    // first, and appends a record per readable header after those already
    // held. 0 also when no file is found.
    IcfStatus Initialize(const std::string& icfsFolder, const char* board);

    // The full path of a record name (either separator) into `path` (256
    // characters, '/' separators); 0x1000A for a name without a record (and
    // so before `Initialize`), 0x10008 when it does not fit.
    IcfStatus GetIcfPath(const char* name, char* path) const;

    // The record named `nameOrPath`, or the record of the file that full or
    // relative path names; 0x1000A when there is none.
    IcfStatus FindDeviceInfo(const char* nameOrPath, ZvDeviceInfo_t** info);

    // The records in search order; valid until the next `Initialize`.
    ZvDeviceInfo_t* Records() { return m_records.empty() ? nullptr : m_records.data(); }
    std::uint32_t RecordCount() const { return static_cast<std::uint32_t>(m_records.size()); }

    // Index of a section name on the channel name list; -1 when not on it.
    int ChannelIndex(std::string_view section) const;

private:
    using ChannelArray = std::unique_ptr<ZvChannelInfo_t[]>;

    // Reads the file into `bytes` (a buffer kept from file to file).
    IcfStatus AnalyzeHeader(const std::string& path, std::string& bytes, ZvDeviceInfo_t& record,
                            ChannelArray& channels);
    // The index of the record of that name exactly; the record count when
    // there is none.
    std::size_t RecordIndex(std::string_view name) const;
    // The icfs folder with its trailing separator: the icf folder without
    // the board folder name.
    std::string IcfsRoot() const;

    std::vector<ZvDeviceInfo_t> m_records;
    std::vector<ChannelArray> m_channelArrays;  // the records' channel arrays
    // Replaced by each "Activate channel"; kept from one file to the next.
    std::vector<std::string> m_channelNames;
    std::string m_boardFolderName;
    std::string m_icfFolder;  // full path, ending in '/'
};
