/*
 * Prepares a directory for the crashmail tosser and runs the program in it, one packet per call.
 * The constructor makes the subdirectories and writes crashmail.prefs; toss then puts a packet in
 * in/ and starts the program with that configuration. Every path is built from directory_, which
 * is also the program's working directory, so it is to be given as an absolute path.
 */
#include "testsupport/crashmail_run.h"

#include <cstdio>
#include <filesystem>
#include <utility>

namespace kz::testing {

namespace {

constexpr const char* kProgram = "/usr/bin/crashmail";

// Nothing is escaped, so `text` must not hold a double quote itself.
std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

}  // namespace

Crashmail::Crashmail(std::string directory, const FidoAddress& own, const FidoAddress& peer,
                     const std::vector<TossArea>& areas)
    : directory_(std::move(directory)) {
    if (directory_.empty() || directory_.back() != '/') directory_ += '/';
    // The empty entry is the directory itself; those already there are kept.
    for (const char* sub : {"", "in", "out", "tmp"})
        std::filesystem::create_directories(directory_ + sub);
    const std::string aka = address_text(own);
    std::string config;
    config += "SYSOP \"Test Sysop\"\n";
    config += "LOGFILE " + quoted(directory_ + "crashmail.log") + "\nLOGLEVEL 6\n";
    config += "INBOUND " + quoted(directory_ + "in") + "\n";
    config += "OUTBOUND " + quoted(directory_ + "out") + "\n";
    config += "TEMPDIR " + quoted(directory_ + "tmp") + "\n";
    config += "CREATEPKTDIR " + quoted(directory_ + "tmp") + "\n";
    config += "PACKETDIR " + quoted(directory_ + "out") + "\n";
    config += "STATSFILE " + quoted(directory_ + "crashmail.stats") + "\n";
    config += "DUPEFILE " + quoted(directory_ + "crashmail.dupes") + " 200\nDUPEMODE BAD\n";
    // Kept, so that the reader meets SEEN-BY subfields.
    config += "IMPORTSEENBY\n";
    config += "AKA " + aka + "\nDOMAIN \"FidoNet\"\n";
    config += "NODE " + address_text(peer) + " \"\" \"\"\n";
    config += "NETMAIL \"NETMAIL\" " + aka + " JAM " + quoted(directory_ + "netmail") + "\n";
    config += "AREA \"BAD\" " + aka + " JAM " + quoted(directory_ + "bad") + "\n";
    // With own 2:200/1, a JAM area TEST at /b/test gives AREA "TEST" 2:200/1 JAM "/b/test"; the
    // EXPORT line after it applies to that area.
    for (const TossArea& area : areas) {
        config += "AREA " + quoted(area.tag) + " " + aka + (area.jam ? " JAM " : " MSG ") +
                  quoted(area.path) + "\n";
        config += "EXPORT %" + address_text(peer) + "\n";
    }
    write_bytes(directory_ + "crashmail.prefs", config);
}

bool Crashmail::installed() {
    return std::filesystem::exists(kProgram);
}

ProcessResult Crashmail::toss(const std::string& packet) {
    // Counted up first, so one object's tosses use 00000001.pkt, 00000002.pkt and so on.
    ++packets_;
    // The tosser takes only names of eight hexadecimal digits and ".pkt".
    char name[16];
    (void)std::snprintf(name, sizeof name, "%08x.pkt", static_cast<unsigned>(packets_));
    write_bytes(directory_ + "in/" + name, packet);
    ProcessOptions options;
    options.cwd = directory_;
    return run_process({kProgram, "SETTINGS", directory_ + "crashmail.prefs", "TOSS"}, options);
}

}  // namespace kz::testing
