// A template missing from the report folder comes from the installed templates when the program
// has them, else from its own copy.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/ShippedData.h"
#include "reports/ReportFiles.h"
#include "resources/Resources.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

TEST(ReportTemplates, AMissingTemplateIsCopiedFromTheInstalledTemplates) {
    TempDir dir;
    const ShippedData shipped{dir.File("share")};
    fs::create_directories(dir.File("share/templates"));
    WriteFileBytes(dir.File("share/templates/CementingCustomerReportTemplate.docx"), "installed cementing");
    const std::string reports = dir.File("Reports");
    // Cementing is installed; slickline is not, so the program's own copy stands in.
    EXPECT_EQ(ReadFileBytes(reports::EnsureTemplate(reports, 0, shipped)), "installed cementing");
    EXPECT_EQ(ReadFileBytes(reports::EnsureTemplate(reports, 1, shipped)),
              std::string(*resources::Find("SlicklineCustomerReportTemplate.docx")));
    // The copy in the report folder is the operator's from now on.
    WriteFileBytes(dir.File("share/templates/CementingCustomerReportTemplate.docx"), "a newer package");
    EXPECT_EQ(ReadFileBytes(reports::EnsureTemplate(reports, 0, shipped)), "installed cementing");
}
