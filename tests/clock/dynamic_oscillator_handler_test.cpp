// DynamicOscillatorHandler over two card sets on fakes (OscSetRig.h) and a
// redundant state table over a map: the selection byte, the transition
// rule over every pair of a settled current byte and any new byte (and the
// impossible current bytes, logged), the modes the two sets can take for
// each selection, the debug flag kept in the table and handed to the status
// handler, and the redundant oscillator status.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kav/cards/RedundantStateTable.h"
#include "kav/clock/osc/DynamicOscillatorHandler.h"
#include "kav/events/ComponentReadyEvent.h"
#include "kav/events/ConfigCompleteEvent.h"
#include "kav/kavosc.h"
#include "kav/tree/start/ConfigCompleteBase.h"
#include "kav/runtime/TimedExecutor.h"
#include "kav/runtime/TimedJob.h"
#include "tests/clock/OscSetRig.h"
#include "tests/support/RecordingLogSink.h"

namespace {

// One byte per field; a field it does not hold is 0x7027. Tests that let
// the job thread write read it with value().
class FakeRedundantTable : public RedundantStateTable {
 public:
  std::map<unsigned int, unsigned char> fields{{kav::sid::OSC_CURRENT_SELECTION_FIELD, 0},
                                               {kav::sid::OSC_PREFERRED_SELECTION_FIELD, 0},
                                               {kav::sid::OSC_DEBUG_MODE_FIELD, 0}};
  unsigned char value(unsigned int field) const {
    std::lock_guard<std::mutex> guard(m_fieldsLock);
    return fields.at(field);
  }
  ErrorData readField(unsigned int field, unsigned char* buf, unsigned int size, unsigned int) const override {
    std::lock_guard<std::mutex> guard(m_fieldsLock);
    auto it = fields.find(field);
    if (it == fields.end() || size != 1) return ErrorData(ErrorData::NO_OVERWRITE, 0x7027);
    *buf = it->second;
    return ErrorData();
  }
  ErrorData writeField(unsigned int field, unsigned char* buf, unsigned int size, unsigned int) override {
    std::lock_guard<std::mutex> guard(m_fieldsLock);
    auto it = fields.find(field);
    if (it == fields.end() || size != 1) return ErrorData(ErrorData::NO_OVERWRITE, 0x7027);
    it->second = *buf;
    return ErrorData();
  }

 private:
  mutable std::mutex m_fieldsLock;
};

const unsigned char kSettled[] = {0x00, 0x11, 0x12, 0x21, 0x22};

class DynamicOscillatorHandlerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { cardstest::startServices(); }

  void SetUp() override {
    m_root = KavPtr<Container>(new Container(KavPtr<QueryBase>()));
    set_tree_root(KavPtr<QueryBase>(m_root));
    m_a.reset(new osctest::SetRig(m_root.getRawPointer(), kavosc::OSC_CARD_SET_A, 0x20, {0x20, 0x21}, &m_journal));
    m_b.reset(new osctest::SetRig(m_root.getRawPointer(), kavosc::OSC_CARD_SET_B, 0x30, {0x30, 0x31}, &m_journal));
    m_table = KavPtr<FakeRedundantTable>(new FakeRedundantTable());
    cardstest::link(m_root.getRawPointer(), m_table.getRawPointer());
    m_handler = KavPtr<DynamicOscillatorHandler>(new DynamicOscillatorHandler());
    cardstest::link(m_root.getRawPointer(), m_handler.getRawPointer());
    m_status = KavPtr<OscillatorStatusHandler>(new OscillatorStatusHandler());
    cardstest::link(m_root.getRawPointer(), m_status.getRawPointer());
    OscillatorStatusHandler::destroyInstance();
  }
  void TearDown() override {
    m_a.reset();
    m_b.reset();
    OscillatorStatusHandler::destroyInstance();
    set_tree_root(KavPtr<QueryBase>());
  }

  void link() { ASSERT_EQ(0u, m_handler->init(initSequence::INIT_LINK_TREE_ELEMENTS).getRc()); }
  // Both events seen and the start-up run on the job thread: the handler
  // answers its callers.
  void ready() {
    m_handler->handleComponentReadyEvent(ComponentReadyEvent());
    m_handler->handleConfigCompleteEvent(ConfigCompleteEvent());
    for (int i = 0; i < 5000 && !m_handler->isStartupDone(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(m_handler->isStartupDone());
  }
  // Both sets with a control card and a domain card of the given types.
  void plug(bool controlB = true, unsigned int typeB = 1) {
    m_a->plugControl("CA");
    m_a->plugDomain("A", 0x21);
    if (controlB) m_b->plugControl("CB");
    m_b->plugDomain("B", 0x31, typeB);
  }

  testsupport::RecordingLogSink m_log;
  osctest::Journal m_journal;
  KavPtr<Container> m_root;
  std::unique_ptr<osctest::SetRig> m_a, m_b;
  KavPtr<FakeRedundantTable> m_table;
  KavPtr<DynamicOscillatorHandler> m_handler;
  KavPtr<OscillatorStatusHandler> m_status;
};

TEST(OscSelectionByte, SetModeAndInProgressBit) {
  const struct {
    unsigned int set, mode;
    bool inProgress;
    unsigned char byte;
  } cases[] = {
      {0x10, 1, false, 0x11}, {0x10, 2, false, 0x12}, {0x20, 1, false, 0x21}, {0x20, 2, true, 0xA2},
      {0x10, 1, true, 0x91},  {0, 0, true, 0x80},     {0xFF, 0xFF, false, 0x3F},  // other bits masked
      {0x40, 0x10, false, 0x00},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.byte, DynamicOscillatorHandler::convertToOscSelectionByte(c.set, c.mode, c.inProgress))
        << std::hex << c.set << " " << c.mode << " " << c.inProgress;
}

TEST_F(DynamicOscillatorHandlerTest, TransitionsFromEverySettledSelectionToEveryByte) {
  const std::map<unsigned char, std::vector<unsigned char>> allowed = {
      {0x00, {0x11, 0x12, 0x21, 0x22}}, {0x11, {0x12, 0x22}}, {0x21, {0x12, 0x22}}, {0x12, {0x11}}, {0x22, {0x21}}};
  for (unsigned char current : kSettled) {
    const std::vector<unsigned char>& to = allowed.at(current);
    for (unsigned int next = 0; next <= 0xFF; ++next) {
      const bool ok = std::find(to.begin(), to.end(), static_cast<unsigned char>(next)) != to.end();
      EXPECT_EQ(ok ? 0u : 0x7255u,
                DynamicOscillatorHandler::checkForValidSelection(current, static_cast<unsigned char>(next))
                    .getRcWithoutLogFlag())
          << std::hex << "0x" << static_cast<unsigned int>(current) << " -> 0x" << next;
    }
  }
  EXPECT_TRUE(m_log.errors().empty());
  // Any other current byte is an internal error, logged at once.
  const unsigned char impossible[] = {0x01, 0x10, 0x13, 0x20, 0x23, 0x31, 0x80, 0x91, 0xA2, 0xFF};
  for (unsigned char current : impossible) {
    m_log.clear();
    EXPECT_EQ(0x7012u, DynamicOscillatorHandler::checkForValidSelection(current, 0x11).getRcWithoutLogFlag())
        << std::hex << static_cast<unsigned int>(current);
    const std::vector<testsupport::LoggedError> logged = m_log.errorsWithRc(0x7012);
    ASSERT_EQ(1u, logged.size());
    EXPECT_FALSE(logged[0].asynchronous);
    EXPECT_NE(std::string::npos, logged[0].text.find("This state should not be reached!"));
  }
}

TEST_F(DynamicOscillatorHandlerTest, EachSelectionNeedsModesBothSetsCanTake) {
  const struct {
    const char* name;
    bool controlB;
    unsigned int typeB;
    unsigned int rc[4];  // 0x11, 0x12, 0x21, 0x22
  } cases[] = {
      {"both sets alike", true, 1, {0, 0, 0, 0}},
      // B can run modes 0 and 4 only.
      {"set B without control", false, 1, {0x7258, 0, 0x7258, 0x7258}},
      // Redundant selections need the same clock domains on both sets.
      {"other domain type on B", true, 2, {0x7251, 0, 0x7251, 0}},
  };
  const unsigned char selections[] = {0x11, 0x12, 0x21, 0x22};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    plug(c.controlB, c.typeB);
    link();
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(c.rc[i], m_handler->checkForValidMode(selections[i]).getRcWithoutLogFlag())
          << std::hex << static_cast<unsigned int>(selections[i]);
    // Nothing selected and unknown bytes are no selection.
    EXPECT_EQ(0x7258u, m_handler->checkForValidMode(0x00).getRcWithoutLogFlag());
    EXPECT_EQ(0x7258u, m_handler->checkForValidMode(0x13).getRcWithoutLogFlag());
  }
  // A control card that is not active counts as none for a redundant pair.
  TearDown();
  SetUp();
  plug();
  link();
  m_b->control->table->setState(kav::FRU_NOT_ACTIVATED);
  EXPECT_EQ(0x7251u, m_handler->checkForValidMode(0x11).getRcWithoutLogFlag());
}

// Holds the job thread until released, so that jobs queued after it wait.
class GateJob : public TimedJob {
 public:
  GateJob(std::atomic<bool>& open, std::atomic<bool>& started) : m_open(open), m_started(started) {}
  void execute() override {
    m_started = true;
    while (!m_open) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

 private:
  std::atomic<bool>& m_open;
  std::atomic<bool>& m_started;
};

bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 5000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

// Both events seen but the start-up still queued behind another job: the
// handler is not ready, so that a caller's selection cannot come before the
// completion of the interrupted one; once the start-up has run, it is.
TEST_F(DynamicOscillatorHandlerTest, NotReadyWhileTheStartUpWaitsForTheJobThread) {
  plug();
  link();
  m_table->fields[kav::sid::OSC_PREFERRED_SELECTION_FIELD] = 0x92;  // 0x12 preferred, interrupted
  std::atomic<bool> open{false}, started{false};
  ASSERT_NE(0u, TimedExecutor::getInstance()->insertJob(new GateJob(open, started), 0, 0, 0));
  ASSERT_TRUE(eventually([&] { return started.load(); }));
  m_handler->handleComponentReadyEvent(ComponentReadyEvent());
  m_handler->handleConfigCompleteEvent(ConfigCompleteEvent());
  EXPECT_EQ(0x700Bu, m_handler->checkReady().getRcWithoutLogFlag());
  EXPECT_EQ(0x700Bu, m_handler->selectOscillator(kavosc::OSC_CARD_SET_B, kavosc::OSC_SELECTION_SINGLE, false)
                         .getRcWithoutLogFlag());
  EXPECT_EQ(0x00, m_table->value(kav::sid::OSC_CURRENT_SELECTION_FIELD));
  open = true;
  // The interrupted selection is completed, not the caller's; a caller
  // meanwhile waits for the start-up on the selection lock.
  ASSERT_TRUE(eventually([&] { return m_table->value(kav::sid::OSC_PREFERRED_SELECTION_FIELD) == 0x12; }));
  EXPECT_EQ(0x7255u, m_handler->selectOscillator(kavosc::OSC_CARD_SET_B, kavosc::OSC_SELECTION_SINGLE, false)
                         .getRcWithoutLogFlag());
  EXPECT_EQ(0x12, m_table->value(kav::sid::OSC_CURRENT_SELECTION_FIELD));
  EXPECT_EQ(0u, m_handler->checkReady().getRc());
}

TEST_F(DynamicOscillatorHandlerTest, TheDebugFlagIsKeptInTheRedundantTableAndGivenToTheStatusHandler) {
  plug();
  link();
  ready();
  for (bool debug : {true, false, true}) {
    SCOPED_TRACE(debug);
    ASSERT_EQ(0u, m_handler->setDebugMode(debug).getRc());
    EXPECT_EQ(debug ? 1 : 0, m_table->fields[kav::sid::OSC_DEBUG_MODE_FIELD]);
    bool read = !debug;
    ASSERT_EQ(0u, m_handler->readDebugModeFromRedundantStateTable(read).getRc());
    EXPECT_EQ(debug, read);
    EXPECT_EQ(debug, m_status->isDebugMode());
    kavosc::RedundantOscillatorStatus_t status;
    ASSERT_EQ(0u, m_handler->readRedundantOscStatus(status).getRc());
    EXPECT_EQ(debug, status.debugMode);
  }
  // A restart reads it back: the status handler follows the table.
  m_status->setDebugMode(false);
  ASSERT_EQ(0u, m_handler->handleDebugModeState().getRc());
  EXPECT_TRUE(m_status->isDebugMode());
  // In debug mode no card is disabled.
  m_status->disableCardAsync(0x21);
  EXPECT_FALSE(m_status->isDisableCardAsyncPending(0x21));
  // Without a status handler: written all the same, 0x7254.
  OscillatorStatusHandler::destroyInstance();
  m_root->removeChild(KavPtr<QueryBase>(m_status));
  EXPECT_EQ(0x7254u, m_handler->setDebugMode(false).getRcWithoutLogFlag());
  EXPECT_EQ(0, m_table->fields[kav::sid::OSC_DEBUG_MODE_FIELD]);
}

TEST_F(DynamicOscillatorHandlerTest, RedundantStatusCarriesSelectionsCardsAndControls) {
  kavosc::RedundantOscillatorStatus_t status;
  // Not linked yet: no card sets.
  EXPECT_EQ(0x700Bu, m_handler->readRedundantOscStatus(status).getRcWithoutLogFlag());
  plug();
  link();
  // Linked, but not started up yet.
  EXPECT_EQ(0x700Bu, m_handler->readRedundantOscStatus(status).getRcWithoutLogFlag());
  ready();
  ASSERT_EQ(0u, m_a->cardSet->performInitialSetup(kavosc::OSC_SET_MODE_REDUNDANT_PRIMARY).getRc());
  ASSERT_EQ(0u, m_b->cardSet->performInitialSetup(kavosc::OSC_SET_MODE_REDUNDANT_SECONDARY).getRc());
  m_table->fields[kav::sid::OSC_CURRENT_SELECTION_FIELD] = 0x11;
  m_table->fields[kav::sid::OSC_PREFERRED_SELECTION_FIELD] = 0x22;
  ASSERT_EQ(0u, m_handler->readRedundantOscStatus(status).getRc());
  EXPECT_EQ(0x10u, status.currentOscCardSet);
  EXPECT_EQ(1u, status.currentSelectionMode);
  EXPECT_EQ(0x20u, status.preferredOscCardSet);
  EXPECT_EQ(2u, status.preferredSelectionMode);
  EXPECT_EQ(0u, status.previousOscCardSet);
  EXPECT_FALSE(status.debugMode);
  std::vector<unsigned int> slots, sets, states;
  for (const auto& card : status.cards) {
    slots.push_back(card.slotId);
    sets.push_back(card.oscCardSet);
    states.push_back(card.cardState);
  }
  EXPECT_EQ((std::vector<unsigned int>{0x20, 0x21, 0x30, 0x31}), slots);
  EXPECT_EQ((std::vector<unsigned int>{0x10, 0x10, 0x20, 0x20}), sets);
  EXPECT_EQ((std::vector<unsigned int>{1, 1, 1, 1}), states);
  EXPECT_EQ(0x20u, status.controlA.controlSlotId);
  EXPECT_EQ(1u, status.controlA.oscSetMode);
  EXPECT_EQ(1u, status.controlA.groups.size());
  EXPECT_EQ(0x30u, status.controlB.controlSlotId);
  EXPECT_EQ(2u, status.controlB.oscSetMode);
  // A selection field that can not be read: both reported as 0, 0x7012.
  m_table->fields.erase(kav::sid::OSC_PREFERRED_SELECTION_FIELD);
  EXPECT_EQ(0x7012u, m_handler->readRedundantOscStatus(status).getRcWithoutLogFlag());
  EXPECT_EQ(0x10u, status.currentOscCardSet);
  EXPECT_EQ(0u, status.preferredOscCardSet);
  EXPECT_EQ(0u, status.preferredSelectionMode);
}

// The pass-through operations answer 0x700B until the start-up has run.
TEST_F(DynamicOscillatorHandlerTest, PassThroughOperationsWaitForTheStartUp) {
  plug();
  link();
  unsigned int value = 0;
  kavosc::SpreadingDirection_t direction = kavosc::SPREADING_OFF;
  kavstl::vector<unsigned int> counts;
  const kavstl::vector<kavosc::SwitchoverPropagationMode_t> on(1, kavosc::PROPAGATION_ON);
  const std::vector<std::pair<const char*, std::function<ErrorData()>>> calls = {
      {"readCycleTime", [&] { return m_handler->readCycleTime(kavosc::CLOCK_DOMAIN_1, value); }},
      {"steerCycleTime", [&] { return m_handler->steerCycleTime(kavosc::CLOCK_DOMAIN_1, 995, value); }},
      {"forceNominal", [&] { return m_handler->forceNominalCycleTime(kavosc::CLOCK_DOMAIN_1, 990, 1000, 1000, value); }},
      {"forceSlowest", [&] { return m_handler->forceCycleTimeToSlowestRange(kavosc::CLOCK_DOMAIN_1, 1000, value); }},
      {"forceFastest", [&] { return m_handler->forceCycleTimeToFastestRange(kavosc::CLOCK_DOMAIN_1, 1000, value); }},
      {"readSpreading", [&] { return m_handler->readSpreadingValues(kavosc::CLOCK_DOMAIN_1, direction, value); }},
      {"writeSpreading", [&] { return m_handler->writeSpreadingValues(kavosc::CLOCK_DOMAIN_1, kavosc::SPREADING_DOWN, 5); }},
      {"synchLost", [&] { return m_handler->readSynchLostCounts(0, counts); }},
      {"propagation", [&] { return m_handler->setPropagationMode(0, on); }},
      {"disablePropagation", [&] { return m_handler->disablePropagationOfSelectedSet(); }},
  };
  for (const auto& call : calls) EXPECT_EQ(0x700Bu, call.second().getRcWithoutLogFlag()) << call.first;
  EXPECT_TRUE(m_journal.empty());
  ready();
  for (const auto& call : calls) EXPECT_NE(0x700Bu, call.second().getRcWithoutLogFlag()) << call.first;
}

// Set B selected (mode 1), set A standing by (mode 2): a speed change is
// made on B first, whose result is the call's, then on A; A failing is
// logged, B failing leaves A alone.
TEST_F(DynamicOscillatorHandlerTest, SpeedChangesGoToTheSelectedSetFirstAndTheOtherFollows) {
  plug();
  link();
  ready();
  ASSERT_EQ(0u, m_a->cardSet->performInitialSetup(kavosc::OSC_SET_MODE_REDUNDANT_SECONDARY).getRc());
  ASSERT_EQ(0u, m_b->cardSet->performInitialSetup(kavosc::OSC_SET_MODE_REDUNDANT_PRIMARY).getRc());
  m_journal.clear();
  unsigned int actual = 0;
  ASSERT_EQ(0u, m_handler->steerCycleTime(kavosc::CLOCK_DOMAIN_1, 995, actual).getRc());
  EXPECT_EQ(995u, actual);
  std::vector<std::string> patterns;
  for (const std::string& line : m_journal)
    if (line.find(" pattern ") != std::string::npos) patterns.push_back(line.substr(0, line.find(" s")));
  EXPECT_EQ((std::vector<std::string>{"B pattern 0x0A81", "B pattern 0x0A82", "B pattern 0x0A83", "A pattern 0x0A81",
                                      "A pattern 0x0A82", "A pattern 0x0A83"}),
            patterns);
  unsigned int cycleTime = 0;
  ASSERT_EQ(0u, m_handler->readCycleTime(kavosc::CLOCK_DOMAIN_1, cycleTime).getRc());
  EXPECT_EQ(995u, cycleTime);

  // The other set fails: the call succeeds, the failure is logged.
  m_a->domains[0]->pll->failFrom = 0;
  ASSERT_EQ(0u, m_handler->steerCycleTime(kavosc::CLOCK_DOMAIN_1, 1000, actual).getRc());
  EXPECT_EQ(1000u, actual);
  EXPECT_EQ(0x0A80u, m_b->domains[0]->pll->pattern);
  bool logged = false;
  for (const testsupport::LoggedError& e : m_log.errors())
    logged = logged || e.text.find("The other oscillator card set did not follow the change") != std::string::npos;
  EXPECT_TRUE(logged);

  // The selected set fails: its code, and the other set is not touched.
  m_a->domains[0]->pll->failFrom = -1;
  m_b->domains[0]->pll->failFrom = 0;
  m_b->domains[0]->pll->writes = 0;
  const unsigned int aWrites = static_cast<unsigned int>(m_a->domains[0]->pll->writes);
  EXPECT_NE(0u, m_handler->steerCycleTime(kavosc::CLOCK_DOMAIN_1, 995, actual).getRc());
  EXPECT_EQ(aWrites, static_cast<unsigned int>(m_a->domains[0]->pll->writes));

  // Spreading is recorded on both sets and read from the selected one.
  m_b->domains[0]->pll->failFrom = -1;
  ASSERT_EQ(0u, m_handler->writeSpreadingValues(kavosc::CLOCK_DOMAIN_1, kavosc::SPREADING_DOWN, 5).getRc());
  for (const auto* rig : {m_a.get(), m_b.get()}) {
    kavosc::SpreadingDirection_t direction = kavosc::SPREADING_OFF;
    unsigned int value = 0;
    ASSERT_EQ(0u, rig->controller->readSpreadingValues(kavosc::CLOCK_DOMAIN_1, direction, value).getRc());
    EXPECT_EQ(kavosc::SPREADING_DOWN, direction);
    EXPECT_EQ(5u, value);
  }
}

// The other set follows a change of the type asked for: set B carries
// domains of type 2 only, and follows a steering of type 2.
TEST_F(DynamicOscillatorHandlerTest, TheOtherSetFollowsAChangeOfItsOwnType) {
  m_a->plugControl("CA");
  m_a->plugDomain("A2", 0x21, 2);
  m_b->plugControl("CB");
  m_b->plugDomain("B2", 0x31, 2);
  link();
  ready();
  ASSERT_EQ(0u, m_a->cardSet->performInitialSetup(kavosc::OSC_SET_MODE_REDUNDANT_PRIMARY).getRc());
  ASSERT_EQ(0u, m_b->cardSet->performInitialSetup(kavosc::OSC_SET_MODE_REDUNDANT_SECONDARY).getRc());
  unsigned int actual = 0;
  ASSERT_EQ(0u, m_handler->steerCycleTime(kavosc::CLOCK_DOMAIN_2, 995, actual).getRc());
  EXPECT_EQ(0x0A83u, m_a->domains[0]->pll->pattern);
  EXPECT_EQ(0x0A83u, m_b->domains[0]->pll->pattern);
}

// The operations of the set in mode 1 do nothing without one.
TEST_F(DynamicOscillatorHandlerTest, OperationsOfTheRedundantlySelectedSetDoNothingWithoutOne) {
  plug();
  link();
  ready();
  ASSERT_EQ(0u, m_a->cardSet->performInitialSetup(kavosc::OSC_SET_MODE_SINGLE).getRc());
  ASSERT_EQ(0u, m_b->cardSet->performInitialSetup(kavosc::OSC_SET_MODE_OTHER_SINGLE).getRc());
  m_journal.clear();
  kavstl::vector<unsigned int> counts{7};
  const kavstl::vector<kavosc::SwitchoverPropagationMode_t> on(1, kavosc::PROPAGATION_ON);
  EXPECT_EQ(0u, m_handler->readSynchLostCounts(0, counts).getRc());
  EXPECT_EQ(kavstl::vector<unsigned int>{7}, counts);
  EXPECT_EQ(0u, m_handler->setPropagationMode(0, on).getRc());
  EXPECT_EQ(0u, m_handler->disablePropagationOfSelectedSet().getRc());
  EXPECT_TRUE(m_journal.empty());
}

// The handler's access is its selection lock: a selection of another
// thread waits until the holder releases it.
TEST_F(DynamicOscillatorHandlerTest, HoldingTheAccessKeepsOtherSelectionsWaiting) {
  plug();
  link();
  ready();
  ASSERT_EQ(0u, m_handler->requestAccess(0).getRc());
  std::atomic<bool> done{false};
  std::thread other([&] {
    EXPECT_EQ(0u, m_handler->selectOscillator(kavosc::OSC_CARD_SET_A, kavosc::OSC_SELECTION_SINGLE, false).getRc());
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(done.load());
  EXPECT_EQ(0x00, m_table->value(kav::sid::OSC_CURRENT_SELECTION_FIELD));
  // A bounded request of another thread times out.
  std::thread bounded([&] { EXPECT_NE(0u, m_handler->requestAccess(20).getRc()); });
  bounded.join();
  ASSERT_EQ(0u, m_handler->releaseAccess().getRc());
  other.join();
  EXPECT_TRUE(done.load());
  EXPECT_EQ(0x12, m_table->value(kav::sid::OSC_CURRENT_SELECTION_FIELD));
}

// The exported functions' frame over this tree: 0x700F until the
// configuration is complete, 0x7002 without a handler, and the handler's
// 0x700B while its start-up waits for the job thread; a selection refused
// so reads and writes nothing.
TEST_F(DynamicOscillatorHandlerTest, TheOscillatorInterfaceAnswersForTheConfigurationAndTheHandler) {
  plug();
  link();
  kavosc::RedundantOscillatorStatus_t status;
  EXPECT_EQ(0x700Fu, kavosc::oscillator_read_status(status));
  EXPECT_EQ(0x700Fu, kavosc::oscillator_select(kavosc::OSC_CARD_SET_A, kavosc::OSC_SELECTION_REDUNDANT));
  KavPtr<ConfigCompleteBase> complete(new ConfigCompleteBase());
  complete->setConfigComplete(false);
  ASSERT_TRUE(is_config_complete());

  std::atomic<bool> open{false}, started{false};
  ASSERT_NE(0u, TimedExecutor::getInstance()->insertJob(new GateJob(open, started), 0, 0, 0));
  ASSERT_TRUE(eventually([&] { return started.load(); }));
  m_handler->handleComponentReadyEvent(ComponentReadyEvent());
  m_handler->handleConfigCompleteEvent(ConfigCompleteEvent());
  m_table->fields.erase(kav::sid::OSC_CURRENT_SELECTION_FIELD);  // a read of it would fail with 0x7027
  m_journal.clear();
  EXPECT_EQ(0x700Bu, kavosc::oscillator_select(kavosc::OSC_CARD_SET_A, kavosc::OSC_SELECTION_REDUNDANT) & 0x7FFFFFFFu);
  EXPECT_EQ(0x700Bu, kavosc::oscillator_read_status(status) & 0x7FFFFFFFu);
  unsigned int cycleTime = 0;
  EXPECT_EQ(0x700Bu, kavosc::oscillator_get_cycle_time(cycleTime) & 0x7FFFFFFFu);
  EXPECT_EQ(0x700Fu, kavosc::oscillator_force_cycle_time(1000, static_cast<kavosc::CycleTimeRange_t>(3)));
  EXPECT_TRUE(m_journal.empty());
  m_table->fields[kav::sid::OSC_CURRENT_SELECTION_FIELD] = 0;
  open = true;
  ASSERT_TRUE(eventually([&] { return m_handler->isStartupDone(); }));
  EXPECT_EQ(0u, kavosc::oscillator_read_status(status));

  // The handler found is kept only while it is in the tree: gone (as the
  // stop takes the base domain's content), none is found.
  ASSERT_EQ(0u, m_handler->terminate(terminateSequence::TERM_MARK_DELETED).getRc());
  m_root->removeChild(KavPtr<QueryBase>(m_handler));
  EXPECT_EQ(0x7002u, kavosc::oscillator_read_status(status));
  ConfigCompleteBase::resetConfigCompleteReady();
}

}  // namespace
