#pragma once
// The configuration sections the document reads at each new document, as typed records, and the
// writer of the data-server settings. Absent elements and attributes keep the defaults below.
#include <string>

#include "link/DeviceOptions.h"

class Config;

struct YAxisSettings {
    std::string minText = "00:00";
    std::string maxText = "00:20";
    double min = 0;     // seconds when time-based
    double max = 1200;  // seconds when time-based
    bool autoRange = true;
    bool timeBased = true;
};
YAxisSettings ReadYAxisSettings(const Config& config);
// "HH:MM" as seconds; a text without a colon as plain hours.
double ParseHoursMinutes(const std::string& text);

struct KnownVariableNames {
    std::string pressure = "pressure";
    std::string depth = "depth";
    std::string totalRate = "totalRate";
    std::string totalVolume = "totalVol";
    std::string casingPressure;
};
KnownVariableNames ReadKnownVariableNames(const Config& config);

// The data server of this program (element tcpServer).
struct DataServerSettings {
    static constexpr const char* kAllAddresses = "ALL";
    std::string ip = kAllAddresses;
    int port = 9900;
    int alternateChannel = 49321;
    std::string password;
    friend bool operator==(const DataServerSettings&, const DataServerSettings&) = default;
};
DataServerSettings ReadDataServerSettings(const Config& config);
// Writes ip, port and password under tcpServer (created when missing) and saves.
bool WriteDataServerSettings(Config& config, const DataServerSettings& s);

// The other Helmscope that "From Network" views (element primaryHelmscope).
TcpOptions ReadRemoteViewerOptions(const Config& config);
// Stores host, port and password under primaryHelmscope and saves; false when saving failed.
bool WriteRemoteViewerOptions(Config& config, const TcpOptions& options);

// The cloud relay's connection (element primaryServer). No built-in host: a relay that was never
// configured is not contacted.
inline constexpr const char* kDefaultCloudHost = "";
inline constexpr int kDefaultCloudPort = 5002;
TcpOptions ReadCloudRelayOptions(const Config& config);
// Stores host, port, serialNo, password, company and companyId under primaryServer and saves;
// false when saving failed. Other attributes there (the directory's address) stay.
bool WriteCloudRelayOptions(Config& config, const TcpOptions& options);

struct ReportOptions {
    int jobType = 0;
    int verticalPages = 1;
    bool printHorizontal = true;
    bool printVertical = true;
};
ReportOptions ReadReportOptions(const Config& config);

// totalInRow of digitalDisplays; 3 when absent or 0.
int ReadDigitalDisplaysInRow(const Config& config);
