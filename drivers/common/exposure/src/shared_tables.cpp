#include "shared_tables.h"

#include <map>
#include <mutex>
#include <new>

namespace exposure {
namespace {

struct SharedRows {
    std::mutex lock;
    std::map<TableSource, std::weak_ptr<const TableRows>> rows;
};

SharedRows& Shared()
{
    static SharedRows shared;
    return shared;
}

}  // namespace

std::shared_ptr<const TableRows> FindSharedRows(const TableSource& source)
{
    SharedRows& shared = Shared();
    const std::lock_guard hold(shared.lock);
    const auto found = shared.rows.find(source);
    return found != shared.rows.end() ? found->second.lock() : nullptr;
}

void ShareRows(const TableSource& source, const std::shared_ptr<const TableRows>& rows)
{
    SharedRows& shared = Shared();
    const std::lock_guard hold(shared.lock);
    try {
        // Rows no profile holds any longer are gone; so are their entries.
        std::erase_if(shared.rows, [](const auto& entry) { return entry.second.expired(); });
        shared.rows[source] = rows;
    } catch (const std::bad_alloc&) {
        // Not offered, the rows stay the caller's own: a later load reads the file again.
    }
}

}  // namespace exposure
