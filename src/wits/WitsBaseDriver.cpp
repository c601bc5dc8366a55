/*
 * Gives the base an ApplySettings that does nothing and a shared loop that hands each enabled,
 * named field to the subclass's AddField.
 */
#include "wits/WitsBaseDriver.h"

namespace wits {

void CWitsBaseDriver::ApplySettings(const WitsLinkSettings&) {}

void CWitsBaseDriver::ApplyFields(const WitsFields& fields) {
    std::lock_guard lock(mappingMutex_);
    for (const WitsField& f : fields)
        if (!f.name.empty() && f.enabled) AddField(f);
}

}  // namespace wits
