// SPDX-License-Identifier: BSD-3-Clause
#include "station/text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each case pairs raw station bytes with the UTF-8 text expected back; `what` labels the case
// through SCOPED_TRACE when a check fails.
struct DecodeCase {
  const char* what;
  std::string bytes;
  std::string text;  // UTF-8
};

// Station bytes as the user sees them: valid UTF-8 stays, anything else is
// Latin-1, byte by byte.
TEST(StationText, DecodedAsUtf8WhenValidElseLatin1) {
  // These cases treat overlong forms, surrogates, code points above U+10FFFF and sequences cut
  // short at the end as not UTF-8. Each byte from 0x80 up then becomes its Latin-1 character in
  // two bytes, so 0xFC turns into C3 BC. A valid four-byte sequence passes unchanged.
  const DecodeCase cases[] = {
      {"ASCII", "Living room", "Living room"},
      {"UTF-8 written by rename", "K\xC3\xBC" "che", "K\xC3\xBC" "che"},
      {"Latin-1 written by an older tool", "K\xFC" "che", "K\xC3\xBC" "che"},
      {"lone continuation byte", "a\x80", "a\xC2\x80"},
      {"overlong slash", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
      {"surrogate", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},
      {"cut sequence at the end", "ab\xE2\x82", "ab\xC3\xA2\xC2\x82"},
      {"four bytes", "\xF0\x9F\x94\x8C", "\xF0\x9F\x94\x8C"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},
      {"empty", "", ""},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(station::decodeStationText(c.bytes), c.text);
    // The second check requires every decoded result to pass isUtf8, including the results of the
    // Latin-1 fallback.
    EXPECT_TRUE(station::isUtf8(station::decodeStationText(c.bytes)));
  }
}

// `text` is what goes to escapeControls, and `shown` is the exact string expected on the terminal.
struct EscapeCase {
  const char* what;
  std::string text;
  std::string shown;
};

TEST(StationText, ControlCharactersNeverReachTheTerminalRaw) {
  // C0 controls, DEL and the C1 range U+0080 to U+009F (C2 80 to C2 9F in UTF-8) become a
  // lower-case \xNN of the code point. U+00A0 is the first character left as it is. A byte that is
  // not UTF-8 is escaped by its own value, as with 0xFF shown as \xff.
  const EscapeCase cases[] = {
      {"title and clear", "\x1b]0;owned\x07\x1b[2J", "\\x1b]0;owned\\x07\\x1b[2J"},
      {"carriage return", "ok\rFAKE", "ok\\x0dFAKE"},
      {"newline and tab", "a\nb\tc", "a\\x0ab\\x09c"},
      {"NUL and DEL", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
      {"C1 CSI in UTF-8", "\xC2\x9B" "2J", "\\x9b2J"},
      {"C1 NEL and last C1", "\xC2\x85\xC2\x9F", "\\x85\\x9f"},
      {"first printable above C1", "\xC2\xA0\xC3\xBC", "\xC2\xA0\xC3\xBC"},
      {"bytes that are no UTF-8", "a\xFF" "b", "a\\xffb"},
      {"plain text stays", "Desk by the door", "Desk by the door"},
  };
  for (const EscapeCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(station::escapeControls(c.text), c.shown);
  }
  // Latin-1 bytes 0x80-0x9F from a station are C1 controls once decoded.
  EXPECT_EQ(station::terminalText("a\x9b" "2J\xFC"), "a\\x9b2J\xC3\xBC");
}

// `problem` is the exact message nameProblem is expected to return, and an empty one marks an
// accepted name.
struct NameCase {
  std::string name;
  const char* problem;
};

TEST(StationText, NamesThatWouldNotReadBackAreRefused) {
  // The limit counts bytes, not characters: 24 'x' passes and 25 fails. The name made of ü, 22 'x'
  // and ü is 24 characters but 26 bytes, so it is refused. C1 controls count as control characters
  // here too, and an empty name is accepted.
  const NameCase cases[] = {
      {"K\xC3\xBC" "che", ""},
      {std::string(24, 'x'), ""},
      {std::string(25, 'x'), "the name is longer than 24 bytes"},
      {"\xC3\xBC" + std::string(22, 'x') + "\xC3\xBC", "the name is longer than 24 bytes"},  // 26 bytes
      {"K\xFC" "che", "the name is not UTF-8 text"},
      {"a\x1b[2J", "the name holds control characters"},
      {"a\rb", "the name holds control characters"},
      {"a\xC2\x85", "the name holds control characters"},
      {"Hall ", "the name ends in a space"},
      {"", ""},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The test passes 24 as the limit, and the length message names the limit it was given.
    EXPECT_EQ(station::nameProblem(c.name, 24), c.problem);
  }
}

}  // namespace
