/*
 * Builds the purge tool's texts as strings and leaves printing to the caller. The usage text is
 * shared by the help and the error report, so a change to it shows in both.
 */
#include "tools/purge/purge_report.h"

namespace kz::purge {

std::string purge_title_line() {
    return std::string("\n") + kPurgeTitle + "\n\n";
}

std::string purge_usage_text() {
    std::string report = "Usage: KZ_UDELp n\n\n";
    report += "       n ,where n is the maximum number of days\n";
    report += "          since the user lasted used KZ.\n\n";
    report += "          eg, KZ_UDEL 90\n\n";
    report += "              Callers who haven't used KZ for 90 days will\n";
    report += "              be removed from the KZ Users Database.\n\n";
    return report;
}

std::string purge_help_text() {
    return std::string(kPurgeTitle) + "\n\n" + purge_usage_text() +
           "       A second number is how many minutes to wait for a moment when\n"
           "          no caller uses KZ (10 when not given, 0 for no wait).\n"
           "       --help ,shows this text.  --version ,shows the version.\n"
           "          See kz_udelp(1) for the files and the exit codes.\n";
}

// The bare error, without title or usage; purge_error_report places it between the two. The
// message is inserted unchanged and must bring its own closing punctuation.
std::string purge_refusal_report(const std::string& message) {
    return "Error: " + message + "\n\n";
}

std::string purge_error_report(const std::string& message) {
    return std::string(kPurgeTitle) + "\n\n" + purge_refusal_report(message) + purge_usage_text();
}

}  // namespace kz::purge
