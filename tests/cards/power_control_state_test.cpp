// The activation state a card keeps in its FRU state table: what start-up
// makes of a state an interrupted run left behind, what a failed sequence
// leaves, and the check for a card pulled while it was not deactivated.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kav/cards/FruStateTableVirtual.h"
#include "kav/cards/PowerControl.h"
#include "kav/cards/PowerControllable.h"
#include "kav/cards/PowerSequence.h"
#include "kav/cards/PowerStep.h"
#include "kav/cards/Signal.h"
#include "kav/cards/Slot.h"
#include "kav/tree/config/AttributeInfo.h"
#include "kav/tree/config/StringIds.h"
#include "kav/tree/config/StringToId.h"
#include "kav/tree/objects/Container.h"
#include "kav/tree/objects/TreeRoot.h"
#include "tests/cards/CardsTestSupport.h"
#include "tests/support/RecordingLogSink.h"

using cardstest::element;
using cardstest::link;
using testsupport::LoggedError;
using testsupport::LoggedEvent;
using testsupport::RecordingLogSink;

namespace {

// Thin wrappers over the string table, turning ids into text and text into ids.
const std::string& text(unsigned int id) { return get_string_by_id(id); }
unsigned int sid(const std::string& s) { return get_id_by_string(s); }

// A device of the card: records the init steps it was given, and a switch
// can be made to fail.
class Device : public PowerControllable {
 public:
  // Each step is recorded before the base class handles it, so tests can compare the exact order
  // of steps the card passed down.
  BaseErrorData init(initSequence::Id_t step) override {
    m_steps.push_back(step);
    return PowerControllable::init(step);
  }
  // The switch name is recorded; only the "on" switch returns m_onRc, and every other switch
  // returns 0.
  ErrorData switchForPwrCtrl(unsigned int, unsigned int switchId) override {
    m_switched.push_back(text(switchId));
    return ErrorData(ErrorData::NO_OVERWRITE, text(switchId) == "on" ? m_onRc : 0u);
  }
  std::vector<unsigned int> m_steps;
  std::vector<std::string> m_switched;
  // Zero lets the "on" switch succeed; a test sets a nonzero code to make the power-on sequence
  // fail.
  unsigned int m_onRc = 0;
};

// A slot whose plug state the test sets.
class PlugSlot : public Slot {
 public:
  // The argument is ignored; the plug state is whatever the test last stored.
  bool readIsPlugged(bool) override { return m_plugged; }
  bool m_plugged = true;
};

class PowerControlStateTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { cardstest::startServices(); }

  // The tree is root, then slot 0x21, then a content container holding the state table, the device
  // and any card added later.
  void SetUp() override {
    m_root = KavPtr<Container>(new Container(KavPtr<QueryBase>()));
    // The root is registered as the global tree root; TearDown clears it again so no test leaves
    // it set.
    set_tree_root(KavPtr<QueryBase>(m_root));
    m_slot = KavPtr<PlugSlot>(new PlugSlot());
    m_slot->setSlotId(0x21);
    link(m_root.getRawPointer(), m_slot.getRawPointer());
    m_content = KavPtr<Container>(new Container(KavPtr<QueryBase>()));
    link(m_slot.getRawPointer(), m_content.getRawPointer());
    m_table = KavPtr<FruStateTableVirtual>(new FruStateTableVirtual());
    link(m_content.getRawPointer(), m_table.getRawPointer());
    m_device = KavPtr<Device>(new Device());
    // "Led" is the instance name every Signal built by addSequence targets.
    m_device->setInstanceId(sid("Led"));
    link(m_content.getRawPointer(), m_device.getRawPointer());
  }
  void TearDown() override { set_tree_root(KavPtr<QueryBase>()); }

  KavPtr<PowerControl> addCard(const char* actionOnFail) {
    KavPtr<PowerControl> card(new PowerControl());
    // ACTION_ON_FAIL is set only when a value is given; a null argument leaves the card with its
    // default.
    std::unique_ptr<BinaryReaderNode> node(
        actionOnFail == nullptr ? element("PowerControl", {{text(kav::sid::INSTANCE_NAME), "Power"}})
                                : element("PowerControl", {{text(kav::sid::INSTANCE_NAME), "Power"},
                                                           {text(kav::sid::ACTION_ON_FAIL), actionOnFail}}));
    EXPECT_EQ(0u, card->setAttributes(AttributeInfo(nullptr, node.get(), nullptr)).getRc());
    // The card is linked into the content container, next to the state table, but is not
    // initialised; each test runs init itself.
    link(m_content.getRawPointer(), card.getRawPointer());
    return card;
  }

  // A one-step sequence of the card switching the device to `position`.
  void addSequence(KavPtr<PowerControl> card, const std::string& name, const std::string& type,
                   const std::string& position) {
    // Sequence, step and signal are all hidden children, nested sequence, then step, then signal.
    KavPtr<PowerSequence> sequence(new PowerSequence());
    std::unique_ptr<BinaryReaderNode> node(
        element("PowerSequence", {{text(kav::sid::INSTANCE_NAME), name}, {text(kav::sid::SEQUENCE_TYPE), type}}));
    ASSERT_EQ(0u, sequence->setAttributes(AttributeInfo(nullptr, node.get(), nullptr)).getRc());
    sequence->setHidden(true);
    link(card.getRawPointer(), sequence.getRawPointer());
    KavPtr<PowerStep> step(new PowerStep());
    // Step number 1 with a 0 ms delay keeps the sequence to a single immediate switch.
    std::unique_ptr<BinaryReaderNode> stepNode(element("PowerStep", {{text(kav::sid::INSTANCE_NAME), "Step1"},
                                                                     {text(kav::sid::STEP_NUMBER), "1"},
                                                                     {text(kav::sid::DELAY_MS), "0"}}));
    ASSERT_EQ(0u, step->setAttributes(AttributeInfo(nullptr, stepNode.get(), nullptr)).getRc());
    step->setHidden(true);
    link(sequence.getRawPointer(), step.getRawPointer());
    KavPtr<Signal> signal(new Signal());
    std::unique_ptr<BinaryReaderNode> signalNode(element("Signal", {{text(kav::sid::INSTANCE_NAME), "LedSignal"},
                                                                    {text(kav::sid::SWITCH_ID), position},
                                                                    {text(kav::sid::TARGET_INSTANCE_NAME), "Led"}}));
    ASSERT_EQ(0u, signal->setAttributes(AttributeInfo(nullptr, signalNode.get(), nullptr)).getRc());
    signal->setHidden(true);
    link(step.getRawPointer(), signal.getRawPointer());
    // The step is initialised before its sequence, each at INIT_LINK_TREE_ELEMENTS.
    step->init(initSequence::INIT_LINK_TREE_ELEMENTS);
    sequence->init(initSequence::INIT_LINK_TREE_ELEMENTS);
  }

  unsigned int tableState() {
    kav::FruActivationState_t state = kav::FRU_NOT_ACTIVATED;
    // The state is read straight from the table, bypassing the card, so the check sees what the
    // card actually wrote.
    EXPECT_EQ(0u, m_table->getActivationState(&state).getRc());
    return state;
  }

  KavPtr<Container> m_root;
  KavPtr<PlugSlot> m_slot;
  KavPtr<Container> m_content;
  KavPtr<FruStateTableVirtual> m_table;
  KavPtr<Device> m_device;
  // Collects the events and errors logged during a test; tests clear it between cases.
  RecordingLogSink m_log;
};

}  // namespace

TEST_F(PowerControlStateTest, BookkeepingGoesToTheContainersStateTable) {
  KavPtr<PowerControl> card = addCard(nullptr);
  ASSERT_EQ(0u, card->init(initSequence::INIT_LINK_TREE_ELEMENTS).getRc());
  ASSERT_EQ(0u, card->setActivationState(PowerControl::ACTIVATED).getRc());
  ASSERT_EQ(0u, card->setFencedFlag().getRc());
  ASSERT_EQ(0u, card->setPowerFailFlag().getRc());
  // PowerControl::ACTIVATED is stored in the table as 2.
  EXPECT_EQ(2u, tableState());
  bool fenced = false, powerFail = false;
  // Both flags are read from the table directly, which shows the card's setters wrote through to
  // it.
  ASSERT_EQ(0u, m_table->getFencedFlag(&fenced).getRc());
  ASSERT_EQ(0u, m_table->getPowerFailFlag(&powerFail).getRc());
  EXPECT_TRUE(fenced);
  EXPECT_TRUE(powerFail);
  ASSERT_EQ(0u, card->resetFencedFlag().getRc());
  ASSERT_EQ(0u, card->getFencedFlag(fenced).getRc());
  EXPECT_FALSE(fenced);

  // A second table in the container makes the choice ambiguous.
  link(m_content.getRawPointer(), new FruStateTableVirtual());
  // With two candidate tables, re-initialising the card fails with 0x7002, and the card does not
  // keep the earlier table: getActivationState then fails with 0x7000.
  EXPECT_EQ(0x7002u, card->init(initSequence::INIT_LINK_TREE_ELEMENTS).getRcWithoutLogFlag());
  PowerControl::FruActivationState_t state;
  EXPECT_EQ(0x7000u, card->getActivationState(state).getRcWithoutLogFlag());
}

TEST_F(PowerControlStateTest, StartUpResetsTransitionalStatesAndRunsTheMatchingInitSteps) {
  const std::vector<unsigned int> deactivatedSteps{initSequence::INIT_DISABLE_INTERRUPTS,
                                                   initSequence::INIT_DEACTIVATED_HW};
  const std::vector<unsigned int> activatedSteps{initSequence::INIT_ACTIVATED_HW,
                                                 initSequence::INIT_ENABLE_INTERRUPTS};
  struct Case {
    unsigned int found;
    unsigned int after;
    std::vector<unsigned int> steps;
  };
  // Found states 0, 1 and 3 all end as 0 with the deactivated steps; only a found 2 stays 2 and
  // runs the activated steps.
  const Case cases[] = {{0, 0, deactivatedSteps},
                        {1, 0, deactivatedSteps},
                        {2, 2, activatedSteps},
                        {3, 0, deactivatedSteps}};
  KavPtr<PowerControl> card = addCard(nullptr);
  ASSERT_EQ(0u, card->init(initSequence::INIT_LINK_TREE_ELEMENTS).getRc());
  for (const Case& c : cases) {
    SCOPED_TRACE("found state " + std::to_string(c.found));
    m_device->m_steps.clear();
    // The state is written into the table directly, as a run that stopped part-way would have left
    // it.
    ASSERT_EQ(0u, m_table->setActivationState(static_cast<kav::FruActivationState_t>(c.found)).getRc());
    // The card's INIT_POWER_STATE drives the device's init with two steps, interrupts disabled
    // before deactivated hardware, or activated hardware before interrupts are enabled.
    EXPECT_EQ(0u, card->init(initSequence::INIT_POWER_STATE).getRc());
    EXPECT_EQ(c.after, tableState());
    EXPECT_EQ(c.steps, m_device->m_steps);
  }
}

TEST_F(PowerControlStateTest, FailedSequencesNeverLeaveATransitionalState) {
  struct Case {
    const char* name;
    const char* actionOnFail;
    bool withOffSequence;
    PowerControllable::SequenceType_t type;
    unsigned int onRc;
    unsigned int expectedRc;
    unsigned int expectedState;
    std::vector<std::string> switched;
    bool deactivatedEvent;
  };
  // On success the state is 2; on failure the switch's code is passed through and the state is 0
  // rather than 1 or 3; with "powerOff", FruDeactvt is logged whether or not an off sequence
  // exists to run.
  const Case cases[] = {
      {"power on succeeds", nullptr, true, PowerControllable::POWER_ON, 0, 0, 2, {"on"}, false},
      {"power on fails", nullptr, true, PowerControllable::POWER_ON, 0x7103, 0x7103, 0, {"on"}, false},
      {"power on fails, power off follows", "powerOff", true, PowerControllable::POWER_ON, 0x7103, 0x7103, 0,
       {"on", "off"}, true},
      // No power-off sequence to run: the card is still not powered.
      {"power on fails, no power-off sequence", "powerOff", false, PowerControllable::POWER_ON, 0x7103, 0x7103, 0,
       {"on"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp is called by hand so each case gets a fresh tree, device and table; on the first pass
    // this replaces what the fixture's own SetUp built.
    SetUp();
    KavPtr<PowerControl> card = addCard(c.actionOnFail);
    // Both sequences are named "Act" and differ only by type, so run picks one by name and
    // sequence type.
    addSequence(card, "Act", "on", "on");
    if (c.withOffSequence) addSequence(card, "Act", "off", "off");
    ASSERT_EQ(0u, card->init(initSequence::INIT_LINK_TREE_ELEMENTS).getRc());
    // The failure code is set after init, so only the run sees it.
    m_device->m_onRc = c.onRc;
    ErrorData rc = card->run(sid("Act"), c.type);
    EXPECT_EQ(c.expectedRc, rc.getRcWithoutLogFlag());
    EXPECT_EQ(c.expectedState, tableState());
    EXPECT_EQ(c.switched, m_device->m_switched);
    bool deactivated = false;
    // The case passes if any event named FruDeactvt was logged during the run.
    for (const LoggedEvent& e : m_log.events())
      if (e.name == "FruDeactvt") deactivated = true;
    EXPECT_EQ(c.deactivatedEvent, deactivated);
    m_log.clear();
    // TearDown clears the tree root before the next case's SetUp sets a new one.
    TearDown();
  }
}

TEST_F(PowerControlStateTest, RemovalWhileNotDeactivatedIsLogged) {
  struct Case {
    bool plugged;
    unsigned int state;
    unsigned int expectedRc;
  };
  // A plugged card and an unplugged card in state 0 terminate with 0; an unplugged card in state
  // 1, 2 or 3 gets 0x701E.
  const Case cases[] = {{true, 2, 0}, {false, 0, 0}, {false, 2, 0x701E}, {false, 1, 0x701E}, {false, 3, 0x701E}};
  KavPtr<PowerControl> card = addCard(nullptr);
  ASSERT_EQ(0u, card->init(initSequence::INIT_LINK_TREE_ELEMENTS).getRc());
  for (const Case& c : cases) {
    SCOPED_TRACE("plugged " + std::to_string(c.plugged) + " state " + std::to_string(c.state));
    m_log.clear();
    // Each case is a new life of the card.
    ASSERT_EQ(0u, card->init(initSequence::INIT_LINK_TREE_ELEMENTS).getRc());
    m_slot->m_plugged = c.plugged;
    ASSERT_EQ(0u, m_table->setActivationState(static_cast<kav::FruActivationState_t>(c.state)).getRc());
    // TERM_MARK_DELETED reads the slot's plug state and the table's state to decide whether the
    // removal was unexpected.
    EXPECT_EQ(c.expectedRc, card->terminate(terminateSequence::TERM_MARK_DELETED).getRcWithoutLogFlag());
    std::vector<LoggedError> errors = m_log.errorsWithRc(0x701E);
    if (c.expectedRc == 0) {
      EXPECT_TRUE(errors.empty());
      continue;
    }
    // Exactly one error is logged, keyed "FruRemoveUnexpected", not asynchronous, and with a
    // nonzero src.
    ASSERT_EQ(1u, errors.size());
    EXPECT_EQ(0x701Eu, errors[0].rc);
    EXPECT_EQ(sid("FruRemoveUnexpected"), errors[0].primaryKey);
    EXPECT_FALSE(errors[0].asynchronous);
    EXPECT_NE(0u, errors[0].src);
    // The teardown that follows runs step 1 again: not logged twice.
    EXPECT_EQ(0u, card->terminate(terminateSequence::TERM_MARK_DELETED).getRc());
    EXPECT_EQ(1u, m_log.errorsWithRc(0x701E).size());
  }
}

// A card that went away while not deactivated left its supply behind: when
// a card starts in that slot again, a recorded state 2 no longer holds and
// the card starts deactivated, once. A card that went away deactivated, or
// a card whose slot still reports it plugged, starts as it is recorded.
TEST_F(PowerControlStateTest, ACardThatWentAwayActivatedStartsDeactivatedOnce) {
  const std::vector<unsigned int> deactivatedSteps{initSequence::INIT_DISABLE_INTERRUPTS,
                                                   initSequence::INIT_DEACTIVATED_HW};
  const std::vector<unsigned int> activatedSteps{initSequence::INIT_ACTIVATED_HW,
                                                 initSequence::INIT_ENABLE_INTERRUPTS};
  struct Case {
    bool plugged;
    unsigned int stateAtRemoval;
    unsigned int stateAfterStart;
    std::vector<unsigned int> steps;
  };
  // Only an unplugged removal in state 1, 2 or 3 turns the next start into a deactivated one; a
  // plugged card, or a removal in state 0, starts as recorded with state 2.
  const Case cases[] = {{true, 2, 2, activatedSteps},
                        {false, 0, 2, activatedSteps},
                        {false, 2, 0, deactivatedSteps},
                        {false, 1, 0, deactivatedSteps},
                        {false, 3, 0, deactivatedSteps}};
  KavPtr<PowerControl> card = addCard(nullptr);
  // A removal an earlier test left behind in this slot is used up first.
  ASSERT_EQ(0u, card->init(initSequence::INIT_LINK_TREE_ELEMENTS).getRc());
  // One INIT_POWER_STATE here uses up whatever removal an earlier test left for this slot.
  ASSERT_EQ(0u, card->init(initSequence::INIT_POWER_STATE).getRc());
  for (const Case& c : cases) {
    SCOPED_TRACE("plugged " + std::to_string(c.plugged) + " state " + std::to_string(c.stateAtRemoval));
    ASSERT_EQ(0u, card->init(initSequence::INIT_LINK_TREE_ELEMENTS).getRc());
    m_slot->m_plugged = c.plugged;
    ASSERT_EQ(0u, m_table->setActivationState(static_cast<kav::FruActivationState_t>(c.stateAtRemoval)).getRc());
    // The return code is not checked, since the unplugged, not-deactivated cases return 0x701E.
    card->terminate(terminateSequence::TERM_MARK_DELETED);
    // Back, and its state table says activated (as a table on the card
    // does after it went away activated).
    m_slot->m_plugged = true;
    ASSERT_EQ(0u, card->init(initSequence::INIT_LINK_TREE_ELEMENTS).getRc());
    ASSERT_EQ(0u, m_table->setActivationState(kav::FRU_ACTIVATED).getRc());
    m_device->m_steps.clear();
    // This is the first start after the removal; its outcome depends on the case.
    EXPECT_EQ(0u, card->init(initSequence::INIT_POWER_STATE).getRc());
    EXPECT_EQ(c.stateAfterStart, tableState());
    EXPECT_EQ(c.steps, m_device->m_steps);
    // The next start trusts the table again.
    ASSERT_EQ(0u, m_table->setActivationState(kav::FRU_ACTIVATED).getRc());
    m_device->m_steps.clear();
    // The second start runs the activated steps and keeps state 2 in every case, so the override
    // applies once.
    EXPECT_EQ(0u, card->init(initSequence::INIT_POWER_STATE).getRc());
    EXPECT_EQ(2u, tableState());
    EXPECT_EQ(activatedSteps, m_device->m_steps);
  }
}
