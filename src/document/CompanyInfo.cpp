/*
 * Copies the company and crew texts of a JobInformation to and from the companyInfo element of the
 * configuration, one child element per field. A single table of element names and member pointers
 * drives both directions, so reading and writing always cover the same fourteen fields, and
 * writing emits them in table order.
 */
#include "document/CompanyInfo.h"

#include <utility>

#include "app/Config.h"

namespace {

using J = JobInformation;
// In the order the element's children are written.
constexpr std::pair<const char*, std::string J::*> kKeys[] = {
    {"logoFile", &J::logoFile},
    {"companyAddress", &J::companyAddress},
    {"serviceCompany", &J::serviceCompany},
    {"state", &J::state},
    {"county", &J::county},
    {"country", &J::country},
    {"representative", &J::representative},
    {"supervisor", &J::supervisor},
    {"technician", &J::technician},
    {"trainee", &J::trainee},
    {"operator1", &J::operator1},
    {"operator2", &J::operator2},
    {"operator3", &J::operator3},
    {"crew", &J::crew},
};

}  // namespace

void ReadCompanyInfo(const Config& config, JobInformation& info) {
    const pugi::xml_node n = config.Find("companyInfo");
    if (!n) return;
    for (const auto& [key, member] : kKeys) {
        const pugi::xml_node child = n.child(key);
        // A child with empty text leaves the field as it was, so a blank entry in the
        // configuration never clears a value the caller already holds.
        if (child && *child.text().get()) info.*member = child.text().get();
    }
}

bool WriteCompanyInfo(Config& config, const JobInformation& info) {
    pugi::xml_node root = config.Root();
    if (!root) return false;
    while (pugi::xml_node old = root.child("companyInfo")) root.remove_child(old);
    pugi::xml_node n = root.append_child("companyInfo");
    for (const auto& [key, member] : kKeys) n.append_child(key).text().set((info.*member).c_str());
    return config.SaveConfig();
}
