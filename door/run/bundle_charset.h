// The character set the bundle is written in (the control file's bundle_charset).
#pragma once

namespace kz::door {

enum class BundleCharset {
    // The message base's own bytes, untranslated; box characters in code page 437.
    as_stored,
    // UTF-8: every text converted from the set it is in (the message character sets).
    utf8,
};

}  // namespace kz::door
