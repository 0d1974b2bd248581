// The Debian tosser crashmail, run as a board runs it: its configuration written into a
// directory of its own, a packet put in its inbound and tossed into the areas it names, each
// a JAM base or a directory of *.MSG files. The tosser's own node is `own`, and it takes
// packets from `peer`, whose areas they are.
#pragma once

#include <string>
#include <vector>

#include "testsupport/fido_packet.h"
#include "testsupport/test_support.h"

namespace kz::testing {

struct TossArea {
    std::string tag;   // the echo's tag, as in the packets' AREA lines
    bool jam = true;   // a JAM base; else a directory of *.MSG files
    std::string path;  // the base's name without extension, or the directory
};

class Crashmail {
  public:
    // Writes the configuration into `directory` (made with its inbound, outbound and
    // temporary directories when missing). Bad and duplicate messages go to a JAM base "bad"
    // there, never into an area.
    Crashmail(std::string directory, const FidoAddress& own, const FidoAddress& peer,
              const std::vector<TossArea>& areas);

    // Whether the crashmail program is installed.
    static bool installed();

    // Puts `packet` in the inbound under a new name and runs crashmail TOSS over it; the run's
    // result (its output tells what was tossed where).
    ProcessResult toss(const std::string& packet);

    const std::string& directory() const { return directory_; }

  private:
    std::string directory_;
    int packets_ = 0;
};

}  // namespace kz::testing
