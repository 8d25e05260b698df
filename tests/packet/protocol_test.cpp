// SPDX-License-Identifier: BSD-3-Clause
#include "core/packet/protocol.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A layer that only notes, in a string shared by all instances, the direction and name of the last
// call it received. The tests can then tell which end of the stack a transmit or a receive
// entered.
class NamedLayer : public IProtocolLayer {
 public:
  explicit NamedLayer(std::string n) : name(std::move(n)) {}
  void Transmit(TTxPacket&) override { last = "tx:" + name; }
  void Handle_Receive(TRxPacket&) override { last = "rx:" + name; }
  std::string name;
  static std::string last;
};
std::string NamedLayer::last;

// Each test takes the singleton stack in SetUp and destroys it in TearDown, so no layer links
// carry over into the next test. The three layers are fixture members, so they stay alive for as
// long as the stack points at them.
class StackTest : public ::testing::Test {
 public:
  void SetUp() override { stack = TProtocolStack::GetInstance(); }
  void TearDown() override { TProtocolStack::Destroy(); }
  TProtocolStack* stack = nullptr;
  NamedLayer a{"A"}, b{"B"}, c{"C"};
};

// Two PLACE_TOP additions with no reference layer: A becomes the bottom and B goes on top of it.
// The checks show that a transmit enters at the top layer (B) and a receive enters at the bottom
// layer (A).
TEST_F(StackTest, PlaceTopBuildsBottomToTop) {
  stack->Add_Layer(&a, TProtocolStack::PLACE_TOP, nullptr);
  stack->Add_Layer(&b, TProtocolStack::PLACE_TOP, nullptr);
  EXPECT_EQ(stack->Bottom(), &a);
  EXPECT_EQ(stack->Top(), &b);
  EXPECT_EQ(a.Get_Upper_Layer(), &b);
  EXPECT_EQ(b.Get_Lower_Layer(), &a);
  TTxPacket tx(0xA05C, MTYPE_QRVX);
  stack->Handle_Transmit(tx);
  EXPECT_EQ(NamedLayer::last, "tx:B");
  TRxPacket rx;
  stack->Handle_Receive(rx);
  EXPECT_EQ(NamedLayer::last, "rx:A");
}

TEST_F(StackTest, PlaceAboveAndBelow) {
  struct Case {
    int where;
    NamedLayer* (*ref)(StackTest*);
    std::string order;  // bottom to top
  };
  // C is added next to A or B in the stack built as A then B. For example, PLACE_ABOVE A puts C
  // between them, which gives ACB from the bottom up, and PLACE_BELOW A makes C the new bottom,
  // which gives CAB.
  const Case cases[] = {
      {TProtocolStack::PLACE_ABOVE, [](StackTest* t) { return &t->a; }, "ACB"},
      {TProtocolStack::PLACE_ABOVE, [](StackTest* t) { return &t->b; }, "ABC"},
      {TProtocolStack::PLACE_BELOW, [](StackTest* t) { return &t->a; }, "CAB"},
      {TProtocolStack::PLACE_BELOW, [](StackTest* t) { return &t->b; }, "ACB"},
  };
  for (const Case& k : cases) {
    // The singleton is rebuilt for each case, so each case starts from an empty stack.
    TProtocolStack::Destroy();
    stack = TProtocolStack::GetInstance();
    stack->Add_Layer(&a, TProtocolStack::PLACE_TOP, nullptr);
    stack->Add_Layer(&b, TProtocolStack::PLACE_TOP, nullptr);
    stack->Add_Layer(&c, k.where, k.ref(this));
    std::string up;
    IProtocolLayer* prev = nullptr;
    // Walks upward from Bottom() and checks that each lower link points back at the layer just
    // visited, so links in both directions must agree. At the end, prev is the last layer reached,
    // and it has to be Top().
    for (IProtocolLayer* l = stack->Bottom(); l != nullptr; l = l->Get_Upper_Layer()) {
      EXPECT_EQ(l->Get_Lower_Layer(), prev);
      up += static_cast<NamedLayer*>(l)->name;
      prev = l;
    }
    EXPECT_EQ(up, k.order);
    EXPECT_EQ(stack->Top(), prev);
  }
}

using StackDeathTest = StackTest;

// Each misuse ends the process with exit status 1: a transmit or receive on an empty stack,
// PLACE_TOP given a reference layer, PLACE_ABOVE without one, and the unknown placement 7.
// EXPECT_EXIT runs each statement in a child process, so the parent's stack still holds only A.
TEST_F(StackDeathTest, MisuseIsAnAssertion) {
  TTxPacket tx(0xA05C, MTYPE_QRVX);
  TRxPacket rx;
  EXPECT_EXIT(stack->Handle_Transmit(tx), ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(stack->Handle_Receive(rx), ::testing::ExitedWithCode(1), "");
  stack->Add_Layer(&a, TProtocolStack::PLACE_TOP, nullptr);
  EXPECT_EXIT(stack->Add_Layer(&b, TProtocolStack::PLACE_TOP, &a), ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(stack->Add_Layer(&b, TProtocolStack::PLACE_ABOVE, nullptr), ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(stack->Add_Layer(&b, 7, &a), ::testing::ExitedWithCode(1), "");
}

}  // namespace
