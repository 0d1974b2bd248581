// The PC text attributes the door shows its texts in: bits 0-2 foreground (1 blue, 2 green,
// 4 red), bit 3 bright, bits 4-6 background, bit 7 blink. set_colour (the caller's line) turns
// them into ANSI codes for callers with ANSI and sends nothing for the others.
#pragma once

namespace kz::door {

// By look.
inline constexpr int kCyan = 3;
inline constexpr int kWhite = 7;
inline constexpr int kBrightBlue = 9;
inline constexpr int kBrightGreen = 10;
inline constexpr int kBrightCyan = 11;
inline constexpr int kBrightRed = 12;
inline constexpr int kBrightMagenta = 13;
inline constexpr int kBrightYellow = 14;
inline constexpr int kBrightWhite = 15;
inline constexpr int kBrightYellowOnBlue = 30;
inline constexpr int kBrightWhiteOnRed = 79;
inline constexpr int kBlinkingBrightRed = 140;
inline constexpr int kBlinkingBrightWhite = 143;

// By meaning.
inline constexpr int kNormalColour = kWhite;                     // after every coloured piece
inline constexpr int kProblemColour = kBlinkingBrightRed;        // report_problem's message
inline constexpr int kTimeWarningColour = kBlinkingBrightWhite;  // the time warning and limit
inline constexpr int kPressAKeyColour = kBrightWhite;            // "Press a key to continue."
inline constexpr int kMorePromptColour = kBrightGreen;           // "More [Y/n]?"
inline constexpr int kRefusalColour = kBrightRed;     // "Invalid area", "Can't open", no areas
inline constexpr int kWarningColour = kBrightYellow;  // not enough time, the message limit
inline constexpr int kSysMsgColour = kBrightRed;      // "( Sys Msg: ... )" lines
inline constexpr int kDialoguePromptColour = kBrightWhiteOnRed;  // the area dialogue's prompt
inline constexpr int kDownloadPromptColour = kBrightGreen;       // "( Press any key to start ... )"
inline constexpr int kMenuHeadingColour = kBrightYellowOnBlue;   // menu headings, " Select: "
inline constexpr int kMenuKeyColour = kBrightCyan;               // the key letters of a menu

}  // namespace kz::door
