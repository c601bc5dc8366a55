#pragma once
// Base of the WITS0 drivers: the mapping of variables to WITS items, changed under one lock.
#include <mutex>

#include "wits/WitsField.h"

namespace wits {

class CWitsBaseDriver {
public:
    virtual ~CWitsBaseDriver() = default;
    // Replaces the mapping by that of settings (the base keeps none).
    virtual void ApplySettings(const WitsLinkSettings& settings);
    // AddField for every entry that has a name and is enabled, in list order, under the lock.
    virtual void ApplyFields(const WitsFields& fields);
    virtual void AddField(const WitsField& field) = 0;

protected:
    // Taken by every operation that reads or changes the mapping; recursive, as ApplySettings
    // applies the fields while holding it.
    mutable std::recursive_mutex mappingMutex_;
};

}  // namespace wits
