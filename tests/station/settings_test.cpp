// SPDX-License-Identifier: BSD-3-Clause
// Station knowledge shared by the wizard and ravctl: parameter shapes, the
// identity block, the LED bits and the settings an upgrade saves and
// restores.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "station/identity.h"
#include "station/params.h"
#include "station/settings.h"

namespace {

// Builds a 64-byte identity: version bytes 0 to 39 padded with pad, then up to 24 name bytes from
// 40 on. Name bytes not written stay zero from the value initialisation.
station::Identity Block(const std::string& version, const std::string& name, uint8_t pad = ' ') {
  station::Identity b{};
  for (size_t i = 0; i < 40; ++i) b[i] = i < version.size() ? static_cast<uint8_t>(version[i]) : pad;
  for (size_t i = 0; i < name.size() && i < 24; ++i) b[40 + i] = static_cast<uint8_t>(name[i]);
  return b;
}

// Turns a block into the form shown to users, so a case can test zero bytes read as spaces.
station::Identity Display(const station::Identity& raw) { return station::identityForDisplay(raw.data(), raw.size()); }

TEST(StationIdentity, VersionAndNameFromTheBlock) {
  struct Case {
    station::Identity block;
    std::string version;
    std::string name;
  };
  // Neither field has a terminator here, so both are read at full length.
  station::Identity full;
  full.fill('v');
  for (size_t i = 40; i < 64; ++i) full[i] = 'n';
  const Case cases[] = {
      {Block("V1.0 beta", "Living room"), "V1.0 beta", "Living room"},  // single spaces stay
      {Block("V1.0  beta", "x"), "V1.0", "x"},                          // a pair ends the version
      {Block("V2", "Office"), "V2", "Office"},
      {Display(Block("V3", "Den", 0)), "V3", "Den"},  // zero values read as spaces
      {Block("V3", "Den", 0), "V3", "Den"},           // a zero ends both
      {full, std::string(40, 'v'), std::string(24, 'n')},
      {Block(std::string(39, 'a') + " ", ""), std::string(39, 'a'), ""},  // a space at 39 is skipped
      {Block("", "Box"), "", "Box"},
      {Block("v", std::string("Desk\0junk", 9)), "v", "Desk"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(station::versionOf(k.block), k.version);
    EXPECT_EQ(station::nameOf(k.block), k.name);
  }
}

// Copies at most 64 bytes and turns zeros into spaces. Bytes beyond what was passed stay zero, and
// input beyond 64 bytes is dropped.
TEST(StationIdentity, DisplayPadsAndCuts) {
  const uint8_t raw[] = {'A', 0, 'B'};
  const station::Identity shown = station::identityForDisplay(raw, sizeof raw);
  EXPECT_EQ(std::string(shown.begin(), shown.begin() + 3), "A B");
  EXPECT_EQ(shown[3], 0) << "what the station did not send stays zero";
  const std::vector<uint8_t> longer(80, 'x');
  EXPECT_EQ(station::identityForDisplay(longer.data(), longer.size())[63], 'x');
}

// The name is written into the 24-byte field, cut at 24 bytes and zero-filled after. Bytes are
// copied as they are, with no re-encoding, and the 40 version bytes stay unchanged.
TEST(StationIdentity, NameWrittenIntoTheBlock) {
  const struct {
    std::string name;
    std::string field;  // the 24 bytes written
  } cases[] = {
      {"Living room", std::string("Living room") + std::string(13, '\0')},
      {"abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrstuvwx"},
      {"K\xfc" "che", std::string("K\xfc" "che") + std::string(19, '\0')},
      {"", std::string(24, '\0')},
  };
  const station::Identity before = Block("V0.2.0.9RD200v2-NA", "old name");
  for (const auto& c : cases) {
    const station::Identity after = station::withName(before, c.name);
    EXPECT_EQ(std::string(after.begin() + 40, after.end()), c.field) << c.name;
    EXPECT_EQ(station::versionOf(after), "V0.2.0.9RD200v2-NA") << "the version stays";
  }
  const station::Identity named = Block("V0.2.0.5", "Office");
  // The merged block has the version of the first argument and the name of the second. sameName
  // compares only the name fields.
  const station::Identity merged = station::withNameOf(before, named);
  EXPECT_EQ(station::versionOf(merged), "V0.2.0.9RD200v2-NA");
  EXPECT_EQ(station::nameOf(merged), "Office");
  EXPECT_TRUE(station::sameName(merged, named));
  EXPECT_FALSE(station::sameName(merged, before));
}

// The LED uses bits 21 (0x200000) and 22 (0x400000). On clears both. Off sets bit 22 and clears
// bit 21, so 0x00200001 becomes 0x00400001. A word reads as off only when bit 22 is set and bit 21
// is clear, which is why 0x600000 reads as on.
TEST(StationParams, LedBitsOfTheOptionWord) {
  const struct {
    uint32_t word;
    int state;
    uint32_t written;
  } cases[] = {
      {0xFFFFFFFFu, 1, 0xFF9FFFFFu},  // on clears both, keeps the others
      {0x00200001u, 0, 0x00400001u},  // off from bit 21
      {0x12345678u, 0, (0x12345678u & ~0x200000u) | 0x400000u},
      {0u, 1, 0u},
      {0x00600000u, 1, 0u},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(station::ledWordWithState(c.word, c.state), c.written) << std::hex << c.word;
    EXPECT_EQ(station::ledStateFromWord(c.written), c.state) << "what was written reads back";
  }
  EXPECT_EQ(station::ledStateFromWord(0), 1);
  EXPECT_EQ(station::ledStateFromWord(0x400000), 0);
  EXPECT_EQ(station::ledStateFromWord(0x600000), 1);
}

// Each saved parameter has exactly one accepted shape. 73 is seven 1-byte values, 74 is sixteen,
// 75 is sixty-four, and 122 is one 4-byte word. storeParam accepts only that shape.
TEST(StationParams, ShapesOfTheSavedParameters) {
  const struct {
    uint16_t id;
    unsigned width;
    size_t count;
    bool whole;
  } cases[] = {
      {73, 1, 7, true},   {73, 1, 6, false},  {73, 2, 7, false},
      {74, 1, 16, true},  {74, 1, 8, false},  {74, 2, 16, false}, {74, 1, 17, false},
      {75, 1, 64, true},  {75, 1, 18, false},
      {122, 4, 1, true},  {122, 2, 1, false}, {122, 4, 2, false}, {122, 4, 0, false},
  };
  for (const auto& c : cases) {
    const station::ParamShape* shape = station::shapeOf(c.id);
    ASSERT_NE(shape, nullptr) << c.id;
    EXPECT_EQ(station::isWhole(*shape, c.width, c.count), c.whole) << c.id << " " << c.width << "x" << c.count;
    station::Settings s;
    EXPECT_EQ(station::storeParam(&s, c.id, c.width, std::vector<uint32_t>(c.count, 0x41)), c.whole) << c.id;
  }
  // Ids without a saved shape, including near neighbours such as 76, 121 and 123, get no shape.
  for (uint16_t other : {0, 70, 96, 76, 121, 123}) EXPECT_EQ(station::shapeOf(other), nullptr) << other;
}

// Stores all four parameters and checks that paramValues gives back the exact values stored.
TEST(StationSettings, StoredAndWrittenValuesRoundTrip) {
  station::Settings s;
  std::vector<uint32_t> nmk;
  for (uint32_t i = 0; i < 16; ++i) nmk.push_back(0xF0 + i);
  ASSERT_TRUE(station::storeParam(&s, 74, 1, nmk));
  ASSERT_TRUE(station::storeParam(&s, 73, 1, {1, 2, 3, 4, 5, 6, 7}));
  ASSERT_TRUE(station::storeParam(&s, 122, 4, {0x00400001}));
  std::vector<uint32_t> identity(64, 0);
  identity[0] = 'V';
  ASSERT_TRUE(station::storeParam(&s, 75, 1, identity));
  EXPECT_EQ(s.identity[1], 0) << "saved as read, zeros stay";
  EXPECT_EQ(station::paramValues(s, 74), nmk);
  EXPECT_EQ(station::paramValues(s, 73), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(station::paramValues(s, 122), (std::vector<uint32_t>{0x00400001}));
  EXPECT_EQ(station::paramValues(s, 75), identity);
  EXPECT_TRUE(station::paramValues(s, 70).empty());
  // A short answer leaves what was saved.
  EXPECT_FALSE(station::storeParam(&s, 74, 1, {0, 0}));
  EXPECT_EQ(station::paramValues(s, 74), nmk);
}

// restoredOptions takes only the LED bits from the saved word and the rest from the current one.
// For example, 0x00000010 with a saved 0x00400001 gives 0x00400010. restoredIdentity keeps the new
// version and puts back the saved name.
TEST(StationSettings, WriteBackKeepsTheNewFirmwaresBitsAndVersion) {
  station::Settings saved;
  saved.options = 0x00400001;  // LED off
  saved.identity = Block("V0.2.0.5RD200v2-NA", "Living room");
  EXPECT_EQ(station::restoredOptions(0x00000010, saved), 0x00400010u) << "only the LED bits come back";
  saved.options = 0x00000001;  // LED on
  EXPECT_EQ(station::restoredOptions(0x00600010, saved), 0x00000010u);
  const station::Identity now = Block("V0.2.0.9RD200v2-NA", "");
  const station::Identity written = station::restoredIdentity(now, saved);
  EXPECT_EQ(station::versionOf(written), "V0.2.0.9RD200v2-NA");
  EXPECT_EQ(station::nameOf(written), "Living room");
}

// Compares the NMK, then the NID, then the LED state, then the name, and reports the first one
// that differs. Other option bits and the version text are ignored, so setting 0x00400010 over
// 0x00400000 leaves the LED off and counts as no difference.
TEST(StationSettings, ReadBackNamesTheFirstDifference) {
  station::Settings saved;
  saved.nmk.fill(0x11);
  saved.nid.fill(0x22);
  saved.options = 0x00400000;
  saved.identity = Block("V0.2.0.5", "Office");
  struct Case {
    const char* what;
    void (*change)(station::Settings*);
    const char* difference;
  };
  const Case cases[] = {
      {"same", [](station::Settings*) {}, ""},
      {"other bits of the word", [](station::Settings* s) { s->options |= 0x00400010; }, ""},
      {"new version text", [](station::Settings* s) { s->identity[3] = '9'; }, ""},
      {"NMK", [](station::Settings* s) { s->nmk[15] = 0; }, "the NMK differs"},
      {"NID", [](station::Settings* s) { s->nid[0] = 0; }, "the NID differs"},
      {"LED", [](station::Settings* s) { s->options = 0; }, "the LED state differs"},
      {"name", [](station::Settings* s) { s->identity[63] = 'x'; }, "the device name differs"},
      {"NMK before NID", [](station::Settings* s) { s->nmk[0] = 0, s->nid[0] = 0; }, "the NMK differs"},
  };
  for (const Case& c : cases) {
    station::Settings now = saved;
    c.change(&now);
    EXPECT_EQ(station::readBackDifference(saved, now), c.difference) << c.what;
  }
}

// The device password must be at most 64 bytes and must not be empty.
TEST(StationParams, DevicePasswordFitsTheKeyDerivation) {
  EXPECT_LE(std::string(station::kDevicePassword).size(), 64u);
  EXPECT_FALSE(std::string(station::kDevicePassword).empty());
}

}  // namespace
