// Frame and adapter-name checks of the raw device that need no adapter.
#include "core/n1/raw_device.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(AdapterNameExcluded, SubstringsAreCaseSensitive) {
  struct Case {
    const char* name;
    bool excluded;
  };
  const Case cases[] = {
      {"eth0", false},  {"enp3s0", false}, {"rvh0", false},     {"LO", false},
      {"ANY", false},   {"USBMON1", false}, {"lo", true},       {"wlo1", true},
      {"enlo0", true},  {"any", true},     {"company0", true},  {"usbmon2", true},
      {"xusbmonx", true}, {"l-o", false},
  };
  for (const Case& c : cases) EXPECT_EQ(adapter_name_excluded(c.name), c.excluded) << c.name;
}

const uint8_t kHost[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x10};
const uint8_t kStation[6] = {0x00, 0x1F, 0x84, 0x00, 0x00, 0x01};

std::vector<uint8_t> frame(size_t len, unsigned short mmtype) {
  std::vector<uint8_t> f(len, 0);
  for (size_t i = 0; i < 6 && i < len; ++i) f[i] = kHost[i];
  for (size_t i = 0; i < 6 && 6 + i < len; ++i) f[6 + i] = kStation[i];
  if (len > 13) {
    f[12] = 0x89;
    f[13] = 0x12;
  }
  if (len > 16) {
    f[15] = static_cast<uint8_t>(mmtype & 0xFF);
    f[16] = static_cast<uint8_t>(mmtype >> 8);
  }
  return f;
}

TEST(RawFrameAccepted, LengthsAndMmtype) {
  struct Case {
    size_t len;
    unsigned short mmtype;
    bool accepted;
  };
  const Case cases[] = {
      {60, 0xA05D, true},   {17, 0xA05D, true},   {16, 0xA05D, false}, {12, 0xA05D, false},
      {1518, 0xA05D, true}, {1519, 0xA05D, false}, {60, 0xA071, false}, {60, 0xA070, true},
      {60, 0x71A0, true},
  };
  for (const Case& c : cases) {
    // Exactly the captured bytes: any read past them shows under ASan.
    std::vector<uint8_t> f = frame(c.len, c.mmtype);
    EXPECT_EQ(raw_frame_accepted(f.data(), static_cast<uint32_t>(f.size()), kHost, kStation),
              c.accepted)
        << c.len << " " << std::hex << c.mmtype;
  }
  EXPECT_FALSE(raw_frame_accepted(nullptr, 60, kHost, kStation));
}

TEST(RawFrameAccepted, AddressesMustMatchTheSelection) {
  std::vector<uint8_t> f = frame(60, 0xA05D);
  EXPECT_TRUE(raw_frame_accepted(f.data(), 60, kHost, kStation));
  const uint8_t other[6] = {0x00, 0x1F, 0x84, 0x00, 0x00, 0x02};
  EXPECT_FALSE(raw_frame_accepted(f.data(), 60, kHost, other));   // from another station
  EXPECT_FALSE(raw_frame_accepted(f.data(), 60, other, kStation));  // to another adapter
}

}  // namespace
