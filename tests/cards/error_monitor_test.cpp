// ErrorMonitor with ErrorMonitorResourceDio resources over a digital I/O
// device and an action handler that record what is done to them: the
// start-up errors, the power steps, the pin's polarity (levels and interrupt
// ids of both states), the operations kept while a dynamic link has no
// device and replayed when it calls back, the logging of the first hardware
// error only, and the debounce and action path driven by hand.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kav/cards/IdProvider.h"
#include "kav/cards/errmon/ErrorMonitor.h"
#include "kav/cards/errmon/ErrorMonitorActionHandlerPowerFailIp.h"
#include "kav/cards/errmon/ErrorMonitorResourceDio.h"
#include "kav/events/DioEventSender.h"
#include "kav/hwaccess/dio/DioHwdInterfaceLink.h"
#include "kav/hwaccess/dio/DioHwrInterface.h"
#include "kav/runtime/TimedExecutor.h"
#include "kav/tree/config/AttributeInfo.h"
#include "kav/tree/config/StringIds.h"
#include "kav/tree/config/StringToId.h"
#include "kav/tree/objects/Container.h"
#include "kav/tree/objects/TreeRoot.h"
#include "tests/cards/CardsTestSupport.h"
#include "tests/support/RecordingLogSink.h"

using cardstest::element;
using cardstest::link;

namespace {

const std::string& text(unsigned int id) { return get_string_by_id(id); }

const unsigned int kHighIds = 0x1000;
const unsigned int kLowIds = 0x2000;

// A digital I/O device that records the calls and answers the levels the
// test gives it; the interrupt id of a pin's level is base + pin.
class FakeDio : public DioHwdInterface {
 public:
  struct Call {
    std::string op;
    unsigned int mask;
    unsigned int a;
    unsigned int b;
    bool operator==(const Call& o) const { return op == o.op && mask == o.mask && a == o.a && b == o.b; }
  };
  std::vector<Call> calls;
  unsigned int levels = 0;
  // Returned by the next interrupt request (with an SRC when srcOfFailure).
  unsigned int failEnable = 0;
  bool srcOfFailure = true;

  ErrorData switchForPwrCtrl(unsigned int, unsigned int) override { return ErrorData(); }
  ErrorData configure(unsigned int mask, dioMode::DioMode_t mode) override { return add("configure", mask, mode); }
  ErrorData reconfigure(unsigned int mask, dioMode::DioMode_t mode) override { return add("reconfigure", mask, mode); }
  ErrorData readLevel(unsigned int mask, unsigned int& value) override {
    value = levels & mask;
    return ErrorData();
  }
  ErrorData writeLevel(unsigned int mask, unsigned int value) override { return add("write", mask, value); }
  ErrorData blink(unsigned int mask, unsigned int rate) override { return add("blink", mask, rate); }
  ErrorData enableIrq(unsigned int mask, unsigned int levelMask, unsigned int irqId) override {
    add("enableIrq", mask, levelMask, irqId);
    if (failEnable == 0) return ErrorData();
    ErrorData err;
    err = failEnable;
    if (srcOfFailure) err.setSrc(0x28C07102u);
    return err;
  }
  ErrorData disableIrq(unsigned int mask) override { return add("disableIrq", mask); }
  ErrorData resetIrqCondition(unsigned int mask) override { return add("resetIrqCondition", mask); }
  unsigned int getIrqIdHighLevel(unsigned int mask) override { return kHighIds + pinOf(mask); }
  unsigned int getIrqIdLowLevel(unsigned int mask) override { return kLowIds + pinOf(mask); }

  std::vector<Call> take() {
    std::vector<Call> out;
    out.swap(calls);
    return out;
  }

 private:
  static unsigned int pinOf(unsigned int mask) {
    unsigned int pin = 0;
    while (pin < 32 && mask != (1u << pin)) ++pin;
    return pin;
  }
  ErrorData add(const char* op, unsigned int mask, unsigned int a = 0, unsigned int b = 0) {
    calls.push_back(Call{op, mask, a, b});
    return ErrorData();
  }
};
typedef std::vector<FakeDio::Call> Calls;

// An action handler that keeps the infos of every action.
class RecordingHandler : public ErrorMonitorActionHandlerInterface {
 public:
  std::vector<kavstl::list<ErrorResourceInfo>> actions;
  unsigned int resets = 0;
  ErrorData handleAction(const kavstl::list<ErrorResourceInfo>& infos) override {
    actions.push_back(infos);
    return ErrorData();
  }
  ErrorData resetErrorCondition() override {
    ++resets;
    return ErrorData();
  }
};

const unsigned int kHigh = dioPolarity::DIO_POLARITY_HIGH_ON;
const unsigned int kLow = dioPolarity::DIO_POLARITY_LOW_ON;

unsigned int bit(unsigned int pin) { return 1u << pin; }

// A container with the device, a monitor, its handler and its resources
// (each with a device link to the device), linked and registered as step
// 3 and 7 do it.
class ErrorMonitorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    cardstest::startServices();
    initDioEventSender();
  }
  void SetUp() override {
    m_container = KavPtr<Container>(new Container(KavPtr<QueryBase>()));
    m_dio = KavPtr<FakeDio>(new FakeDio());
    m_dio->setInstanceId(get_id_by_string("ErrorMonitorTestDio"));
    link(m_container.getRawPointer(), m_dio.getRawPointer());
    m_monitor = KavPtr<ErrorMonitor>(new ErrorMonitor());
    m_monitor->setInstanceId(get_id_by_string("ErrorMonitorTestMonitor"));
    link(m_container.getRawPointer(), m_monitor.getRawPointer());
  }
  void TearDown() override {
    for (const KavPtr<ErrorMonitorResourceDio>& r : m_resources) r->terminate(terminateSequence::TERM_DEREGISTER_EVENTS);
    m_monitor->terminate(terminateSequence::TERM_DEREGISTER_EVENTS);
  }

  KavPtr<RecordingHandler> addHandler() {
    KavPtr<RecordingHandler> h(new RecordingHandler());
    h->setHidden(true);
    link(m_monitor.getRawPointer(), h.getRawPointer());
    return h;
  }

  KavPtr<DioHwdInterfaceLink> addLink(QueryBase* owner) {
    KavPtr<DioHwdInterfaceLink> l(new DioHwdInterfaceLink());
    l->setHidden(true);
    l->setScopeId(kav::sid::SCOPE_CONTAINER);
    l->setTargetInstanceName(m_dio->getInstanceId());
    link(owner, l.getRawPointer());
    l->setContainer(m_container);
    return l;
  }

  KavPtr<ErrorMonitorResourceDio> addResource(const char* name, unsigned int pin, unsigned int polarity,
                                              unsigned int debounceMs = 50) {
    KavPtr<ErrorMonitorResourceDio> r(new ErrorMonitorResourceDio());
    r->setInstanceId(get_id_by_string(name));
    r->setHidden(true);
    link(m_monitor.getRawPointer(), r.getRawPointer());
    r->setSignal(pin, polarity, debounceMs);
    addLink(r.getRawPointer());
    m_resources.push_back(r);
    return r;
  }

  // Steps 3, 4, 6 and 7 of the monitor and its resources.
  void start(unsigned int delayMs, unsigned int numReEnable) {
    m_monitor->setParameters(delayMs, numReEnable, false);
    for (const KavPtr<ErrorMonitorResourceDio>& r : m_resources) {
      ASSERT_EQ(0u, r->init(initSequence::INIT_LINK_TREE_ELEMENTS).getRc());
      ASSERT_EQ(0u, r->init(initSequence::INIT_VARIABLES).getRc());
      ASSERT_EQ(0u, r->init(initSequence::INIT_CONFIG_DIO).getRc());
      ASSERT_EQ(0u, r->init(initSequence::INIT_REGISTER_EVENTS).getRc());
    }
    ASSERT_EQ(0u, m_monitor->init(initSequence::INIT_LINK_TREE_ELEMENTS).getRc());
    ASSERT_EQ(0u, m_monitor->init(initSequence::INIT_REGISTER_EVENTS).getRc());
    m_dio->take();
  }

  KavPtr<Container> m_container;
  KavPtr<FakeDio> m_dio;
  KavPtr<ErrorMonitor> m_monitor;
  std::vector<KavPtr<ErrorMonitorResourceDio>> m_resources;
};

}  // namespace

TEST_F(ErrorMonitorTest, StartUpErrors) {
  // The monitor's children.
  ErrorData none = m_monitor->init(initSequence::INIT_LINK_TREE_ELEMENTS);
  EXPECT_EQ(0x7410u, none.getRcWithoutLogFlag());
  EXPECT_NE(std::string::npos,
            std::string(none.getErrorBuffer()).find("Found no ActionHandler object for errorMonitor object"));
  addHandler();
  addHandler();
  ErrorData two = m_monitor->init(initSequence::INIT_LINK_TREE_ELEMENTS);
  EXPECT_EQ(0x7411u, two.getRcWithoutLogFlag());
  EXPECT_NE(std::string::npos, std::string(two.getErrorBuffer()).find("Found invalid number of ActionHandler objects:2"));

  // The attributes.
  struct Case {
    const char* what;
    bool monitor;
    std::vector<std::pair<kavstl::string, kavstl::string>> attributes;
    unsigned int rc;
  };
  const unsigned int debounce = kav::sid::ERRMON_DEBOUNCE_TIME;
  const std::vector<Case> cases = {
      {"monitor", true, {{text(kav::sid::DELAY_MS), "200"}, {text(kav::sid::ERRMON_NUM_RE_ENABLE), "2"}, {text(kav::sid::ERRMON_ENABLE_ON_STARTUP), "yes"}}, 0},
      {"enable on start-up", true, {{text(kav::sid::DELAY_MS), "200"}, {text(kav::sid::ERRMON_NUM_RE_ENABLE), "2"}, {text(kav::sid::ERRMON_ENABLE_ON_STARTUP), "maybe"}}, 0x7013},
      {"resource", false, {{text(kav::sid::DIO_PIN), "24"}, {text(kav::sid::DIO_POLARITY), "ACTIVE_LOW"}, {text(debounce), "50"}}, 0},
      {"polarity", false, {{text(kav::sid::DIO_PIN), "24"}, {text(kav::sid::DIO_POLARITY), "SIDEWAYS"}, {text(debounce), "50"}}, 0x7161},
      {"pin", false, {{text(kav::sid::DIO_PIN), "32"}, {text(kav::sid::DIO_POLARITY), "ACTIVE_HIGH"}, {text(debounce), "50"}}, 0x7170},
  };
  for (const Case& c : cases) {
    std::unique_ptr<BinaryReaderNode> node(element("Element", {{text(kav::sid::INSTANCE_NAME), c.what}}));
    for (const auto& a : c.attributes) node->addAttribute(a.first, a.second);
    const AttributeInfo info(nullptr, node.get(), nullptr);
    const unsigned int rc = c.monitor ? KavPtr<ErrorMonitor>(new ErrorMonitor())->setAttributes(info).getRcWithoutLogFlag()
                                      : KavPtr<ErrorMonitorResourceDio>(new ErrorMonitorResourceDio())
                                            ->setAttributes(info)
                                            .getRcWithoutLogFlag();
    EXPECT_EQ(c.rc, rc) << c.what;
  }

  // A resource without its device link.
  KavPtr<ErrorMonitorResourceDio> lone(new ErrorMonitorResourceDio());
  link(m_monitor.getRawPointer(), lone.getRawPointer());
  EXPECT_EQ(0x7361u, lone->init(initSequence::INIT_LINK_TREE_ELEMENTS).getRcWithoutLogFlag());
}

TEST_F(ErrorMonitorTest, PowerSteps) {
  KavPtr<RecordingHandler> handler = addHandler();
  addResource("PowerFailA", 3, kLow);
  addResource("PowerFailB", 4, kHigh);
  start(200, 2);
  struct Case {
    unsigned int signal;
    unsigned int switchId;
    unsigned int rc;
    Calls calls;
  };
  const unsigned int kSignal = kav::sid::INTERRUPT_CONTROL_SEQUENCE;
  const std::vector<Case> cases = {
      {kSignal, kav::sid::STATE_ON, 0,
       {{"resetIrqCondition", bit(3), 0, 0},
        {"disableIrq", bit(3), 0, 0},
        {"enableIrq", bit(3), 0, kLowIds + 3},
        {"resetIrqCondition", bit(4), 0, 0},
        {"disableIrq", bit(4), 0, 0},
        {"enableIrq", bit(4), bit(4), kHighIds + 4}}},
      {kSignal, kav::sid::STATE_OFF, 0, {{"disableIrq", bit(3), 0, 0}, {"disableIrq", bit(4), 0, 0}}},
      {kSignal, kav::sid::SEQUENCE_TYPE_OTHER, 0x7002, {}},
      {kav::sid::CLOCK_POWER_SEQUENCE, kav::sid::STATE_ON, 0x7002, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.rc, m_monitor->switchForPwrCtrl(c.signal, c.switchId).getRcWithoutLogFlag())
        << text(c.signal) << "," << text(c.switchId);
    EXPECT_EQ(c.calls, m_dio->take()) << text(c.signal) << "," << text(c.switchId);
  }
  // On restores the re-enables and resets the handler.
  EXPECT_EQ(1u, handler->resets);
  EXPECT_EQ(2u, m_monitor->getRemainingReEnables());
}

// A card built while activated (the library restarted with the card
// powered) is watched as after its power-on; one built deactivated is not.
TEST_F(ErrorMonitorTest, ActivatedAndDeactivatedCardsAtTheirBuildAreSwitchedLikeTheirPowerSteps) {
  KavPtr<RecordingHandler> handler = addHandler();
  addResource("PowerFailA", 3, kLow);
  start(200, 2);
  ASSERT_EQ(0u, m_monitor->init(initSequence::INIT_ENABLE_INTERRUPTS).getRc());
  EXPECT_EQ((Calls{{"resetIrqCondition", bit(3), 0, 0}, {"disableIrq", bit(3), 0, 0}, {"enableIrq", bit(3), 0, kLowIds + 3}}),
            m_dio->take());
  EXPECT_EQ(1u, handler->resets);
  EXPECT_EQ(2u, m_monitor->getRemainingReEnables());
  ASSERT_EQ(0u, m_monitor->init(initSequence::INIT_DISABLE_INTERRUPTS).getRc());
  EXPECT_EQ((Calls{{"disableIrq", bit(3), 0, 0}}), m_dio->take());
}

// Polarity 1: the error is the high level; polarity 2: the low level. The
// interrupt of each state waits for its level under that level's id.
TEST_F(ErrorMonitorTest, PolarityDecidesLevelsAndInterruptIds) {
  addHandler();
  KavPtr<ErrorMonitorResourceDio> high = addResource("High", 5, kHigh);
  KavPtr<ErrorMonitorResourceDio> low = addResource("Low", 6, kLow);
  start(200, 0);
  struct Case {
    KavPtr<ErrorMonitorResourceDio> resource;
    unsigned int pin;
    unsigned int availableId;
    unsigned int notAvailableId;
    unsigned int availableLevel;
  };
  for (const Case& c : {Case{high, 5, kHighIds + 5, kLowIds + 5, bit(5)}, Case{low, 6, kLowIds + 6, kHighIds + 6, 0}}) {
    EXPECT_EQ(c.availableId, c.resource->getIrqIdErrorAvailable());
    EXPECT_EQ(c.notAvailableId, c.resource->getIrqIdErrorNotAvailable());
    ASSERT_EQ(0u, c.resource->enableInterruptErrorAvailable().getRc());
    ASSERT_EQ(0u, c.resource->enableInterruptErrorNotAvailable().getRc());
    EXPECT_EQ((Calls{{"enableIrq", bit(c.pin), c.availableLevel, c.availableId},
                     {"enableIrq", bit(c.pin), bit(c.pin) ^ c.availableLevel, c.notAvailableId}}),
              m_dio->take());
    for (unsigned int level : {0u, bit(c.pin)}) {
      m_dio->levels = level;
      ErrorMonitorResourceDio::ErrorAvailState_t state = ErrorMonitorResourceDio::ERROR_NOT_AVAILABLE;
      ASSERT_EQ(0u, c.resource->readErrorState(state).getRc());
      EXPECT_EQ(level == c.availableLevel ? ErrorMonitorResourceDio::ERROR_AVAILABLE
                                          : ErrorMonitorResourceDio::ERROR_NOT_AVAILABLE,
                state)
          << "pin " << c.pin << " level " << level;
    }
  }
  // A polarity that is neither.
  high->setSignal(5, 0, 50);
  ErrorMonitorResourceDio::ErrorAvailState_t state = ErrorMonitorResourceDio::ERROR_AVAILABLE;
  EXPECT_EQ(0x7173u, high->readErrorState(state).getRcWithoutLogFlag());
  EXPECT_EQ(ErrorMonitorResourceDio::ERROR_NOT_AVAILABLE, state);
  EXPECT_EQ(0x7173u, high->enableInterruptErrorAvailable().getRcWithoutLogFlag());
}

// The first hardware error with an SRC is logged with the pin's data;
// later ones are only marked logged; one without an SRC is not logged.
TEST_F(ErrorMonitorTest, LogsItsFirstHardwareErrorOnly) {
  addHandler();
  KavPtr<ErrorMonitorResourceDio> r = addResource("Logged", 3, kLow);
  start(200, 0);
  testsupport::RecordingLogSink log;
  m_dio->srcOfFailure = false;
  m_dio->failEnable = 0x50005;
  EXPECT_EQ(0x50005u, r->enableInterruptErrorAvailable().getRcWithoutLogFlag());
  EXPECT_TRUE(log.errorsWithRc(0x50005).empty());
  m_dio->srcOfFailure = true;
  ErrorData first = r->enableInterruptErrorAvailable();
  ErrorData second = r->enableInterruptErrorAvailable();
  // (The slot-id conversion the logger asks for is not set up here: it
  // logs its own errors.)
  const std::vector<testsupport::LoggedError> logged = log.errorsWithRc(0x50005);
  ASSERT_EQ(1u, logged.size());
  EXPECT_EQ(0x28C07102u, logged[0].src);
  EXPECT_NE(std::string::npos, logged[0].text.find("pin=3, polarity=2")) << logged[0].text;
  EXPECT_EQ(0x50005u, first.getRcWithoutLogFlag());
  EXPECT_EQ(BaseErrorData::LOG_STATE_LOGGED, second.getLogState());
  EXPECT_EQ(0x50005u, second.getRcWithoutLogFlag());
}

// Without its device a resource on a dynamic link keeps what is asked of
// it (of enable and disable the later) and the callback with the device
// replays it: configuration, registration, then the kept operations. On a
// static link the same operations fail.
TEST_F(ErrorMonitorTest, DynamicLinkKeepsOperationsUntilItsDeviceIsThere) {
  KavPtr<Container> root(new Container(KavPtr<QueryBase>()));
  set_tree_root(KavPtr<QueryBase>(root));
  KavPtr<IdProvider> ids(new IdProvider());
  link(root.getRawPointer(), ids.getRawPointer());
  ASSERT_EQ(0u, ids->addId(get_id_by_string("ErrorMonitorTestSlot"), get_id_by_string("0x10")).getRc());
  link(root.getRawPointer(), m_container.getRawPointer());
  addHandler();
  KavPtr<ErrorMonitorResourceDio> r(new ErrorMonitorResourceDio());
  r->setInstanceId(get_id_by_string("Dynamic"));
  link(m_monitor.getRawPointer(), r.getRawPointer());
  r->setSignal(7, kLow, 50);
  KavPtr<DioHwdInterfaceLink> l(new DioHwdInterfaceLink());
  l->setHidden(true);
  l->setScopeId(get_id_by_string("ErrorMonitorTestSlot"));
  l->setTargetInstanceName(m_dio->getInstanceId());
  link(r.getRawPointer(), l.getRawPointer());
  ASSERT_EQ(0u, r->init(initSequence::INIT_LINK_TREE_ELEMENTS).getRc());
  ASSERT_EQ(0u, l->init(initSequence::INIT_LINK_TREE_ELEMENTS).getRc());
  ASSERT_TRUE(l->isDynamicLink());

  EXPECT_EQ(0u, r->init(initSequence::INIT_CONFIG_DIO).getRc());
  EXPECT_EQ(0u, r->init(initSequence::INIT_REGISTER_EVENTS).getRc());
  EXPECT_FALSE(r->eventsRegistered());
  EXPECT_EQ(0u, r->enable().getRc());
  EXPECT_EQ(0u, r->disable().getRc());
  EXPECT_EQ(0u, r->resetMonitorCondition().getRc());
  ErrorMonitorResourceDio::ErrorAvailState_t state = ErrorMonitorResourceDio::ERROR_AVAILABLE;
  EXPECT_EQ(0u, r->readErrorState(state).getRc());
  EXPECT_EQ(ErrorMonitorResourceDio::ERROR_NOT_AVAILABLE, state);
  EXPECT_EQ(ErrorMonitorResourceDio::kDisablePending | ErrorMonitorResourceDio::kConfigPending |
                ErrorMonitorResourceDio::kResetPending,
            r->getPendingMask());
  EXPECT_TRUE(m_dio->calls.empty());

  // The device is there: the link calls back.
  l->setContainer(m_container);
  EXPECT_EQ((Calls{{"configure", bit(7), 1, 0}, {"disableIrq", bit(7), 0, 0}, {"resetIrqCondition", bit(7), 0, 0}}),
            m_dio->take());
  EXPECT_EQ(0u, r->getPendingMask());
  EXPECT_TRUE(r->eventsRegistered());
  // Gone again: the configuration waits for the next return; an enable
  // now replaces nothing but itself.
  l->setContainer(KavPtr<Container>());
  EXPECT_EQ(0u, r->enable().getRc());
  l->setContainer(m_container);
  EXPECT_EQ((Calls{{"configure", bit(7), 1, 0}, {"disableIrq", bit(7), 0, 0}, {"enableIrq", bit(7), 0, kLowIds + 7}}),
            m_dio->take());

  r->terminate(terminateSequence::TERM_DEREGISTER_EVENTS);
  r->terminate(terminateSequence::TERM_UNLINK_TREE_ELEMENTS);
  l->terminate(terminateSequence::TERM_DEREGISTER_EVENTS);
  l->terminate(terminateSequence::TERM_UNLINK_TREE_ELEMENTS);
  set_tree_root(KavPtr<QueryBase>());

  // A static link without device.
  KavPtr<ErrorMonitorResourceDio> fixed = addResource("Static", 8, kLow);
  ASSERT_EQ(0u, fixed->init(initSequence::INIT_LINK_TREE_ELEMENTS).getRc());
  KavPtr<DioHwdInterfaceLink> fixedLink = KavPtr<DioHwdInterfaceLink>(fixed->getHiddenChildren().front());
  fixedLink->setContainer(KavPtr<Container>());
  EXPECT_EQ(0x7360u, fixed->enable().getRcWithoutLogFlag());
  EXPECT_EQ(0x7360u, fixed->disable().getRcWithoutLogFlag());
  EXPECT_EQ(0x7360u, fixed->resetMonitorCondition().getRcWithoutLogFlag());
  EXPECT_EQ(0x7360u, fixed->readErrorState(state).getRcWithoutLogFlag());
  EXPECT_EQ(0u, fixed->getPendingMask());
}

// The interrupts and the debounce job by hand: an error confirmed only by
// the pending job while the signal is active; the monitor's action gets
// every resource's info; the confirmed resource stays unarmed on its
// inactive level, is reset and, while re-enables remain, enabled again.
TEST_F(ErrorMonitorTest, ConfirmedErrorReachesTheHandlerAndIsReEnabledWhileReEnablesRemain) {
  KavPtr<RecordingHandler> handler = addHandler();
  KavPtr<ErrorMonitorResourceDio> a = addResource("A", 3, kLow, 60000);
  KavPtr<ErrorMonitorResourceDio> b = addResource("B", 4, kLow, 60000);
  start(60000, 1);
  ASSERT_EQ(0u, m_monitor->switchForPwrCtrl(kav::sid::INTERRUPT_CONTROL_SEQUENCE, kav::sid::STATE_ON).getRc());
  m_dio->take();
  const DioEvent failed(a->getIrqIdErrorAvailable(), 0, 0, 0);
  const DioEvent good(a->getIrqIdErrorNotAvailable(), 0, 0, 0);
  m_dio->levels = bit(4);  // a failed (low), b good

  for (unsigned int round = 0; round < 2; ++round) {
    a->handleErrorEvent(failed);
    EXPECT_EQ((Calls{{"resetIrqCondition", bit(3), 0, 0}, {"enableIrq", bit(3), bit(3), kHighIds + 3}}), m_dio->take());
    const unsigned int job = a->getPendingJobId();
    ASSERT_NE(0u, job);
    EXPECT_EQ(ErrorResourceInfo::ACTIVE, a->getErrorResourceInfo().getMonitorState());
    // A job that was replaced does nothing.
    a->debounce(job + 1000);
    EXPECT_EQ(ErrorResourceInfo::ACTIVE, a->getErrorResourceInfo().getMonitorState());
    a->debounce(job);
    EXPECT_EQ(ErrorResourceInfo::CONFIRMED, a->getErrorResourceInfo().getMonitorState());
    EXPECT_TRUE(m_monitor->isDelayRunning());
    // Good again: confirmed, so only the condition is reset.
    a->handleErrorEvent(good);
    EXPECT_EQ((Calls{{"resetIrqCondition", bit(3), 0, 0}}), m_dio->take());
    EXPECT_EQ(ErrorResourceInfo::CONFIRMED, a->getErrorResourceInfo().getMonitorState());

    ASSERT_EQ(0u, m_monitor->performAction().getRc());
    ASSERT_EQ(round + 1, handler->actions.size());
    const kavstl::list<ErrorResourceInfo>& infos = handler->actions.back();
    ASSERT_EQ(2u, infos.size());
    EXPECT_EQ("A", infos.front().getInstanceString());
    EXPECT_EQ(ErrorResourceInfo::CONFIRMED, infos.front().getMonitorState());
    EXPECT_LE(infos.front().getInterruptTime(), infos.front().getNotifyTime());
    EXPECT_EQ("B", infos.back().getInstanceString());
    EXPECT_EQ(ErrorResourceInfo::IDLE, infos.back().getMonitorState());
    EXPECT_FALSE(m_monitor->isDelayRunning());
    if (round == 0) {
      // Reset and enabled again (its name kept), the one re-enable used.
      EXPECT_EQ((Calls{{"resetIrqCondition", bit(3), 0, 0},
                       {"disableIrq", bit(3), 0, 0},
                       {"enableIrq", bit(3), 0, kLowIds + 3}}),
                m_dio->take());
      EXPECT_EQ("A", a->getErrorResourceInfo().getInstanceString());
      EXPECT_EQ(ErrorResourceInfo::IDLE, a->getErrorResourceInfo().getMonitorState());
    } else {
      // None left: only reset.
      EXPECT_EQ((Calls{{"resetIrqCondition", bit(3), 0, 0}}), m_dio->take());
    }
    EXPECT_EQ(0u, m_monitor->getRemainingReEnables());
  }

  // Disabled while debouncing: the debounce is dropped.
  a->enable();
  a->handleErrorEvent(failed);
  ASSERT_NE(0u, a->getPendingJobId());
  ASSERT_EQ(0u, a->disable().getRc());
  EXPECT_EQ(0u, a->getPendingJobId());
  EXPECT_EQ(ErrorMonitorResourceDio::DEBOUNCE_IDLE, a->getDebounceState());
}

TEST_F(ErrorMonitorTest, PowerFailReportTextNamesEachResourceWithAnError) {
  ErrorResourceInfo a;
  a.setInstanceStringId(get_id_by_string("PowerFailA"));
  a.setInterruptTime(100);
  a.setNotifyTime(150);
  a.setMonitorState(ErrorResourceInfo::CONFIRMED);
  ErrorResourceInfo idle;
  idle.setInstanceStringId(get_id_by_string("PowerFailB"));
  EXPECT_EQ(
      "SlotId=0x00000010 - PowerFail!\nPowerFailA detects an occurence at: 100 and notifies at: 150 actual state is 2",
      ErrorMonitorActionHandlerPowerFailIp::describe(0x10, kavstl::list<ErrorResourceInfo>{idle, a}));
  // Nothing to act on: nothing happens.
  KavPtr<ErrorMonitorActionHandlerPowerFailIp> handler(new ErrorMonitorActionHandlerPowerFailIp());
  EXPECT_EQ(0u, handler->handleAction(kavstl::list<ErrorResourceInfo>{idle}).getRc());
  EXPECT_EQ(0u, handler->resetErrorCondition().getRc());
}
