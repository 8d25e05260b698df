// SPDX-License-Identifier: BSD-3-Clause
// ravctl's QoS rule texts: classifier values both ways, command-line rule
// specs, and the JSON rule form on hostile input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json_text.h"
#include "qos_text.h"
#include "ravlink.h"
#include "station_text.h"

namespace {

using ravctl::Json;
using ravctl::QosCriterion;
using ravctl::QosRule;

// The tool packs values by its own sizes and the library splits them by its
// table: the two must agree, or a rule read back shifts its values.
TEST(QosText, TypeSizesAgreeWithTheLibrary) {
  // Each type number from 0 to kQosTypes - 1 is cast to the library's rule enum and its value size
  // compared; a failure prints the type number t, so the first disagreeing entry is named.
  for (unsigned t = 0; t < ravctl::kQosTypes; ++t)
    EXPECT_EQ(ravctl::QosTypeSize(t), ravlink_classifier_size(static_cast<tE_ClassifierRule>(t))) << t;
  // One past the last type has no name: QosTypeName returns nullptr there, which makes kQosTypes
  // the end of the name table and not a further type.
  EXPECT_EQ(ravctl::QosTypeName(ravctl::kQosTypes), nullptr);
}

// Each case goes text to bytes to text: ParseQosType takes a name in any case ("ETH-SA") or a bare
// number ("7", "18"), ParseQosValue stores the value big-endian in the type's size, and
// QosValueText prints it back in the type's own form.
TEST(QosText, ValuesBothWays) {
  // The shown form is not always the given one: numbers come back decimal, MAC addresses upper
  // case with colons, IPv6 compressed, and station types as plain upper-case hex.
  struct Case {
    const char* type;
    const char* text;   // as given
    const char* bytes;  // stored, hex
    const char* shown;  // as printed
  };
  // Worked values: vlan-id "0xFFFF" stores FF FF and prints 65535; ipv6-flow-label 0xABCDE fills
  // three bytes as 0A BC DE and prints 703710; tcp-dp 5004 stores 13 8C; eth-sa takes twelve
  // digits without separators.
  const Case cases[] = {
      {"eth-da", "02:00:00:00:00:a1", "0200000000A1", "02:00:00:00:00:A1"},
      {"ETH-SA", "001F840ABCDE", "001F840ABCDE", "00:1F:84:0A:BC:DE"},
      {"vlan-priority", "7", "07", "7"},
      {"vlan-id", "0xFFFF", "FFFF", "65535"},
      {"ipv4-sa", "192.168.1.10", "C0A8010A", "192.168.1.10"},
      {"7", "10.0.0.255", "0A0000FF", "10.0.0.255"},
      {"ipv6-flow-label", "0xABCDE", "0ABCDE", "703710"},
      {"ipv6-da", "fe80::1", "FE800000000000000000000000000001", "fe80::1"},
      {"tcp-dp", "5004", "138C", "5004"},
      {"station-16", "0a0b0c", "0A0B0C", "0A0B0C"},
      {"station-17", "FFFF", "FFFF", "FFFF"},
      {"18", "255", "FF", "255"},
  };
  for (const Case& c : cases) {
    unsigned type = 0;
    // ASSERT stops the loop at a type that does not parse, since the rest of the case would use
    // type 0.
    ASSERT_TRUE(ravctl::ParseQosType(c.type, &type)) << c.type;
    std::vector<uint8_t> v;
    std::string why;
    ASSERT_TRUE(ravctl::ParseQosValue(type, c.text, &v, &why)) << c.type << " " << c.text << ": " << why;
    // Hex prints upper case with no separators, so stored bytes compare as one string.
    EXPECT_EQ(ravctl::Hex(v), c.bytes) << c.type;
    EXPECT_EQ(ravctl::QosValueText(type, v), c.shown) << c.type;
  }

  // Bad values give the type as a number directly, so only ParseQosValue is under test here.
  struct Bad {
    unsigned type;
    const char* text;
  };
  // Each text either has the wrong number of parts for its type, exceeds the type's range by one
  // step (256, 65536, 0x1000000), is negative, is the other IP family, is too short, or is empty.
  const Bad bad[] = {
      {0, "02:00:00:00:00"},  {0, "02:00:00:00:00:A1:00"}, {2, "256"}, {3, "65536"}, {9, "0x1000000"},
      {6, "192.168.1"},       {6, "::1"},                  {10, "192.168.1.1"},    {12, "-1"},
      {16, "0A0B"},           {12, ""},
  };
  for (const Bad& b : bad) {
    std::vector<uint8_t> v;
    std::string why;
    EXPECT_FALSE(ravctl::ParseQosValue(b.type, b.text, &v, &why)) << b.type << " " << b.text;
    // Every refusal must explain itself: an empty reason would leave the user with no message.
    EXPECT_NE(why, "") << b.type;
  }
  unsigned type = 0;
  // Type names match only exactly apart from case: "19" is one past the last accepted number "18",
  // "ipv4" is a prefix, and "eth_da" has an underscore where the name has a hyphen.
  for (const char* t : {"19", "ipv4", "", "eth_da"}) EXPECT_FALSE(ravctl::ParseQosType(t, &type)) << t;
}

// A rule spec is the priority, then comma-separated type=value criteria; the values are packed in
// the order given.
TEST(QosText, RuleSpecs) {
  QosRule r;
  std::string why;
  ASSERT_TRUE(ravctl::ParseQosRuleSpec("5,ipv4-sa=192.168.1.10,tcp-sp=80", &r, &why)) << why;
  EXPECT_EQ(r.priority, 5u);
  ASSERT_EQ(r.criteria.size(), 2u);
  // The packed bytes are the IPv4 address C0 A8 01 0A followed by port 80 as 00 50, with nothing
  // between criteria.
  EXPECT_EQ(ravctl::Hex(ravctl::PackQosValues(r)), "C0A8010A0050");
  // The text form puts two spaces after the priority and a comma and space between criteria.
  EXPECT_EQ(ravctl::QosRuleText(r), "priority 5  ipv4-sa 192.168.1.10, tcp-sp 80");
  // The same r is reused: a priority alone must leave no criteria, so parsing replaces the two
  // criteria from the previous spec.
  ASSERT_TRUE(ravctl::ParseQosRuleSpec("0", &r, &why)) << why;
  EXPECT_TRUE(r.criteria.empty());
  // An IPv6 address alone is 16 bytes, the most a rule's values may take.
  ASSERT_TRUE(ravctl::ParseQosRuleSpec("3,ipv6-sa=::1", &r, &why)) << "16 bytes fill a rule: " << why;
  // 6 + 6 + 4 = 16 value bytes across three criteria, again exactly the limit.
  ASSERT_TRUE(ravctl::ParseQosRuleSpec("1,eth-da=02:00:00:00:00:01,eth-sa=02:00:00:00:00:02,ipv4-sa=1.2.3.4", &r, &why))
      << why;

  // Refused in turn: empty, priority 8 above the accepted 0 to 7, not a number, an empty
  // criterion, a missing '=', an unknown type, a port past 65535, five criteria, and two specs one
  // byte over the 16-byte limit.
  for (const char* bad : {"", "8", "x", "5,", "5,tcp-sp", "5,tcp=80", "5,tcp-sp=65536",
                          "1,tcp-sp=1,tcp-dp=2,udp-sp=3,udp-dp=4,tcp-sp=5",  // five criteria
                          "1,ipv6-sa=::1,vlan-priority=1",                   // 17 value bytes
                          "1,eth-da=02:00:00:00:00:01,eth-sa=02:00:00:00:00:02,ipv4-sa=1.2.3.4,vlan-priority=1"}) {
    EXPECT_FALSE(ravctl::ParseQosRuleSpec(bad, &r, &why)) << bad;
    // Each refusal carries a reason, as for single values.
    EXPECT_NE(why, "") << bad;
  }
}

// Rules go to JSON, through text, and back; priority, packed bytes and rule text must all survive,
// including an empty rule and station types.
TEST(QosText, JsonRoundTripAndUndecodedCriteria) {
  std::vector<QosRule> rules(3);
  std::string why;
  ASSERT_TRUE(ravctl::ParseQosRuleSpec("7,eth-da=02:00:00:00:00:A1,vlan-id=4095", &rules[0], &why)) << why;
  ASSERT_TRUE(ravctl::ParseQosRuleSpec("0", &rules[1], &why)) << why;
  // station-18 given "0" checks that a zero value still round-trips.
  ASSERT_TRUE(ravctl::ParseQosRuleSpec("2,station-16=FFFFFF,station-18=0", &rules[2], &why)) << why;
  // The rules sit under "rules" beside another key; QosRulesFromJson reads the whole document and
  // ignores "station" here.
  const Json doc = {{"station", "x"}, {"rules", ravctl::QosRulesJson(rules)}};
  Json parsed;
  // Dumping and reparsing makes the test go through the real text, not just the in-memory Json.
  ASSERT_TRUE(ravctl::ParseJson(ravctl::Dump(doc), &parsed, &why)) << why;
  std::vector<QosRule> back;
  ASSERT_TRUE(ravctl::QosRulesFromJson(parsed, &back, &why)) << why;
  ASSERT_EQ(back.size(), rules.size());
  for (size_t i = 0; i < rules.size(); ++i) {
    EXPECT_EQ(back[i].priority, rules[i].priority);
    // Packed bytes are compared as hex so a failing rule index prints readable values.
    EXPECT_EQ(ravctl::Hex(ravctl::PackQosValues(back[i])), ravctl::Hex(ravctl::PackQosValues(rules[i]))) << i;
    EXPECT_EQ(ravctl::QosRuleText(back[i]), ravctl::QosRuleText(rules[i]));
  }

  // A criterion read from a station that the values cannot be split at: shown
  // with null type or value, and refused when written back.
  QosRule odd;
  // A criterion with an id past the known types and no value bytes, as a station could report one
  // whose values cannot be split.
  odd.criteria.push_back(QosCriterion{25, {}, false});
  const Json shown = ravctl::QosRulesJson({odd});
  // Dump indents by two spaces, keeps the key order priority, criteria, then type, id, value, and
  // ends with a newline; an unknown type and its missing value both become null.
  EXPECT_EQ(ravctl::Dump(shown),
            "[\n  {\n    \"priority\": 0,\n    \"criteria\": [\n      {\n        \"type\": null,\n"
            "        \"id\": 25,\n        \"value\": null\n      }\n    ]\n  }\n]\n");
  // The text form shows the bare id and a question mark in place of the value.
  EXPECT_EQ(ravctl::QosRuleText(odd), "priority 0  type 25 ?");
  // Such a rule is shown but never accepted back, since its type and value cannot be written.
  EXPECT_FALSE(ravctl::QosRulesFromJson(Json{{"rules", shown}}, &back, &why));
}

// Each document is valid JSON but not a valid rule set: a top-level array, no rules, rules not an
// array, a non-object rule, a missing, too large or fractional priority, an unknown key, criteria
// not an array, a criterion without a value or with an out-of-range, negative or number-typed
// address, type 19, an extra key, and 18 value bytes in one rule.
TEST(QosText, MalformedRuleDocumentsAreRefused) {
  const char* const bad[] = {
      "[]",
      "{}",
      "{\"rules\":{}}",
      "{\"rules\":[1]}",
      "{\"rules\":[{}]}",
      "{\"rules\":[{\"priority\":8}]}",
      "{\"rules\":[{\"priority\":1.5}]}",
      "{\"rules\":[{\"priority\":1,\"prio\":2}]}",
      "{\"rules\":[{\"priority\":1,\"criteria\":{}}]}",
      "{\"rules\":[{\"priority\":1,\"criteria\":[{\"type\":\"tcp-sp\"}]}]}",
      "{\"rules\":[{\"priority\":1,\"criteria\":[{\"type\":\"tcp-sp\",\"value\":65536}]}]}",
      "{\"rules\":[{\"priority\":1,\"criteria\":[{\"type\":\"tcp-sp\",\"value\":-1}]}]}",
      "{\"rules\":[{\"priority\":1,\"criteria\":[{\"type\":\"ipv4-sa\",\"value\":3232235786}]}]}",
      "{\"rules\":[{\"priority\":1,\"criteria\":[{\"type\":19,\"value\":1}]}]}",
      "{\"rules\":[{\"priority\":1,\"criteria\":[{\"type\":\"tcp-sp\",\"value\":1,\"size\":2}]}]}",
      "{\"rules\":[{\"priority\":1,\"criteria\":[{\"type\":\"ipv6-sa\",\"value\":\"::1\"},"
      "{\"type\":\"tcp-sp\",\"value\":1}]}]}",
  };
  for (const char* text : bad) {
    Json doc;
    std::string why;
    // ASSERT that the text parses, so a failure below is the rule reader refusing, not the JSON
    // parser.
    ASSERT_TRUE(ravctl::ParseJson(text, &doc, &why)) << text;
    std::vector<QosRule> rules;
    EXPECT_FALSE(ravctl::QosRulesFromJson(doc, &rules, &why)) << text;
    EXPECT_NE(why, "") << text;
  }

  // 52 rules fit a station, 53 do not; type numbers and number strings are
  // accepted as on the command line.
  std::string many = "{\"rules\":[";
  // 53 identical rules using the type number 13 and the string "0x50", the forms the command line
  // also takes.
  for (int i = 0; i < 53; ++i)
    many += std::string(i ? "," : "") + "{\"priority\":1,\"criteria\":[{\"type\":13,\"value\":\"0x50\"}]}";
  Json doc;
  std::string why;
  ASSERT_TRUE(ravctl::ParseJson(many + "]}", &doc, &why));
  std::vector<QosRule> rules;
  EXPECT_FALSE(ravctl::QosRulesFromJson(doc, &rules, &why));
  // Cutting at the last ",{" drops exactly the 53rd rule, leaving 52.
  many = many.substr(0, many.rfind(",{"));
  ASSERT_TRUE(ravctl::ParseJson(many + "]}", &doc, &why));
  ASSERT_TRUE(ravctl::QosRulesFromJson(doc, &rules, &why)) << why;
  ASSERT_EQ(rules.size(), 52u);
  // Type 13 reads back as tcp-dp and "0x50" as 80, so numbers and hex strings are converted, not
  // stored as given.
  EXPECT_EQ(ravctl::QosRuleText(rules[51]), "priority 1  tcp-dp 80");
}

}  // namespace
