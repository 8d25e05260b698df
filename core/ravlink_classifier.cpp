// SPDX-License-Identifier: BSD-3-Clause
// Classifier rule types: the kind of value each one holds and its size.
#define RVL_MODULE "core/ravlink_classifier"
#include "core/platform/platform_log.h"
#include "ravlink.h"

namespace {

struct RuleInfo {
  unsigned char kind;  // 0 number, 1 Ethernet, 2 IPv4, 3 IPv6, 4/5 station-defined
  unsigned char size;
};

constexpr RuleInfo kRules[] = {
    {1, 6}, {1, 6},                  // 0-1 Ethernet addresses
    {0, 1}, {0, 2},                  // 2-3 VLAN
    {0, 1}, {0, 1},                  // 4-5 IPv4 ToS, protocol
    {2, 4}, {2, 4},                  // 6-7 IPv4 addresses
    {0, 1}, {0, 3},                  // 8-9 IPv6 traffic class, flow label
    {3, 16}, {3, 16},                // 10-11 IPv6 addresses
    {0, 2}, {0, 2}, {0, 2}, {0, 2},  // 12-15 ports
    {4, 3}, {5, 2}, {0, 1},          // 16-18
};

const RuleInfo& Lookup(tE_ClassifierRule type) {
  const unsigned t = static_cast<unsigned>(type);
  if (t >= sizeof kRules / sizeof kRules[0]) RVL_FATAL("%d", static_cast<int>(t));
  return kRules[t];
}

}  // namespace

extern "C" {

unsigned char ravlink_classifier_type(tE_ClassifierRule type) { return Lookup(type).kind; }

unsigned char ravlink_classifier_size(tE_ClassifierRule type) { return Lookup(type).size; }

}  // extern "C"
