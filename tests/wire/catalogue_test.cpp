// SPDX-License-Identifier: BSD-3-Clause
// The wire catalogue: rows the layers and the dissector depend on, and the
// queries that replaced the layers' own MMTYPE lists.
#include <gtest/gtest.h>

#include <cstring>

#include "core/wire/catalogue.h"

namespace {

TEST(CatalogueTest, TimeoutsAndAttemptsPerRequest) {
  struct Case {
    uint16_t mmtype;
    uint16_t timeout_ms;
    uint16_t attempts;
  } cases[] = {
      {0xA010, 8000, 2},    // APCM_AUTHORIZE
      {0xA018, 8000, 2},    // APCM_SET_KEY
      {0xA050, 300, 100},   // APFW_UPGRADE
      {0xA058, 10000, 2},   // APFW_SET_PARAM
      {0xA07C, 10000, 2},   // APFW_HDR_CFG_PARAM_SET
      {0xA088, 100, 2},     // APFW_WIFI_CMD
      {0xA028, 200, 5},     // APCM_NW_INFO: the defaults
      {0x0014, 200, 5},     // CC_DISCOVER_LIST
      {0xA06F, 200, 5},     // the acknowledgement
      {0xA042, 200, 5},     // an indication is never a request: defaults
      {0x1234, 200, 5},     // not in the catalogue
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mmtype);
    const wire::TimeoutAttempts t = wire::TimeoutFor(c.mmtype);
    EXPECT_EQ(t.timeout_ms, c.timeout_ms);
    EXPECT_EQ(t.attempts, c.attempts);
  }
}

TEST(CatalogueTest, FlagsOfTheSpecialMessages) {
  struct Case {
    uint16_t mmtype;
    bool indication, clear, ignored, error_cnf, reassembled;
  } cases[] = {
      {0xA012, true, false, false, false, false},   // APCM_AUTHORIZE.IND
      {0xA042, true, true, false, false, true},     // APCHANNEL_MONITOR.IND
      {0xA069, false, false, false, true, false},   // APL2C_ERROR.CNF
      {0xA071, false, false, true, false, false},   // discovery reply
      {0xA070, false, false, false, false, false},  // discovery request: the raw device takes it
      {0xA041, false, false, false, false, false},  // APCHANNEL_MONITOR.CNF
      {0xA011, false, false, false, false, false},  // APCM_AUTHORIZE.CNF
      {0xA06F, false, false, false, false, false},  // the acknowledgement
      {0x1234, false, false, false, false, false},  // unknown
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mmtype);
    EXPECT_EQ(wire::IsIndication(c.mmtype), c.indication);
    EXPECT_EQ(wire::IsClearAtMmv1(c.mmtype), c.clear);
    EXPECT_EQ(wire::IsIgnoredOnCapture(c.mmtype), c.ignored);
    EXPECT_EQ(wire::IsErrorConfirmation(c.mmtype), c.error_cnf);
    EXPECT_EQ(wire::IsReassembled(c.mmtype), c.reassembled);
  }
}

TEST(CatalogueTest, ReceiveRangeIsTheOneTheLayersUsed) {
  EXPECT_EQ(wire::LowestMmtype(), 0x0014);
  EXPECT_EQ(wire::HighestMmtype(), 0xA099);
}

TEST(CatalogueTest, PairsAndEthernetTypes) {
  for (const wire::Message& m : wire::kCatalogue) {
    SCOPED_TRACE(m.name);
    EXPECT_TRUE(m.mtype == 0x88E1 || m.mtype == 0x8912);
    // Every confirmation follows its request.
    if (m.cnf != 0) {
      EXPECT_EQ(m.cnf, m.req + 1);
      EXPECT_EQ(wire::Find(m.cnf), &m);
    }
    EXPECT_EQ(wire::Find(m.req), &m);
    EXPECT_EQ(wire::FindRequest(m.req), &m);
  }
  EXPECT_EQ(wire::msg::CC_DISCOVER_LIST.mtype, 0x88E1);
  EXPECT_EQ(wire::msg::CM_NW_STATS.mtype, 0x88E1);
  EXPECT_EQ(wire::msg::APFW_SNIFFER_START.req, 0xA065);
  EXPECT_EQ(wire::msg::APFW_SNIFFER_START.cnf, 0xA066);
  EXPECT_STREQ(wire::msg::APCHANNEL_MONITOR_IND.name, "APCHANNEL_MONITOR.IND");
  EXPECT_EQ(wire::FindRequest(0xA071), &wire::msg::DISCOVERY_CNF);
  EXPECT_EQ(wire::FindRequest(0xA029), nullptr);
}

}  // namespace
