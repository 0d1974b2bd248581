#include "tools/areaconv/area_report.h"

namespace kz::areaconv {

std::string area_error_report(const std::string& message) {
    std::string report = "KZ_Area v0.01a - Area converter for KZ.\n\n";
    report += "Error: " + message.substr(0, kMaxAreaErrorMessage) + "\n\n";
    report += "Usage: KZ -Afilename \n\n";
    report += "      -A ,where filename is the full path and file name of the\n";
    report += "          compiled Maximus Areas information file.\n\n";
    report += "          Eg. d:\\max\\area.dat\n";
    return report;
}

}  // namespace kz::areaconv
