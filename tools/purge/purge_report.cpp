#include "tools/purge/purge_report.h"

namespace kz::purge {

std::string purge_title_line() {
    return std::string("\n") + kPurgeTitle + "\n\n";
}

std::string purge_refusal_report(const std::string& message) {
    return std::string(kPurgeTitle) + "\n\n" + "Error: " + message + "\n\n";
}

std::string purge_error_report(const std::string& message) {
    std::string report = purge_refusal_report(message);
    report += "Usage: KZ_UDELp n\n\n";
    report += "       n ,where n is the maximum number of days\n";
    report += "          since the user lasted used KZ.\n\n";
    report += "          eg, KZ_UDEL 90\n\n";
    report += "              Callers who haven't used KZ for 90 days will\n";
    report += "              be removed from the KZ Users Database.\n\n";
    return report;
}

}  // namespace kz::purge
