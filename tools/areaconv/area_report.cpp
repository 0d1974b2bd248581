/*
 * Builds the texts kz_area prints, as plain strings that the caller writes out. The help and the
 * error report both start with the same title and embed the same usage text, so a change there
 * shows in both.
 */
#include "tools/areaconv/area_report.h"

namespace kz::areaconv {

namespace {

constexpr const char* kAreaTitle = "KZ_Area v0.01a - Area converter for KZ.";

}  // namespace

std::string area_usage_text() {
    std::string report = "Usage: KZ -Afilename \n\n";
    report += "      -A ,where filename is the full path and file name of the\n";
    report += "          compiled Maximus Areas information file.\n\n";
    report += "          Eg. d:\\max\\area.dat\n";
    report += "\n      -L ,where filename is an area list in KZ's text form\n";
    report += "          (see kz_area(1)), for a BBS without area.dat.\n";
    return report;
}

std::string area_help_text() {
    return std::string(kAreaTitle) + "\n\n" + area_usage_text() +
           "\n      --help ,shows this text.  --version ,shows the version.\n"
           "          See kz_area(1) for the files and the exit codes.\n";
}

std::string area_error_report(const std::string& message) {
    // Only the message counts towards the limit: one of 600 characters loses its last 89, while
    // title and usage stay whole.
    return std::string(kAreaTitle) + "\n\n" + "Error: " + message.substr(0, kMaxAreaErrorMessage) +
           "\n\n" + area_usage_text();
}

}  // namespace kz::areaconv
