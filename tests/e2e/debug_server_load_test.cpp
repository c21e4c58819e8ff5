// The debug server under load while the library fails over: 1000 requests
// one after another and 20 clients at once, while card 0's primary
// oscillator fails and the library selects set B alone. Every request is
// answered in full or refused by a closed connection, nothing crashes, and
// no descriptor is left open.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "kav/kavosc.h"
#include "ravo_sim_control.h"
#include "tests/e2e/DebugServerE2eSupport.h"
#include "tests/e2e/OscillatorE2eSupport.h"

using namespace e2e;
using namespace kavdbg_wire;

namespace {

struct Tally {
  std::atomic<unsigned int> answered{0};
  std::atomic<unsigned int> refused{0};  // closed without a byte
  std::atomic<unsigned int> wrong{0};    // anything else
  std::vector<std::string> problems;
  std::mutex lock;

  void add(const Exchange& x, std::uint32_t expectedLength, const char* what) {
    if (x.connected && x.bytes.empty()) {
      ++refused;
    } else if (x.complete() && x.length() == expectedLength) {
      ++answered;
    } else {
      ++wrong;
      std::lock_guard<std::mutex> guard(lock);
      if (problems.size() < 10)
        problems.push_back(std::string(what) + ": connected " + std::to_string(x.connected) + " errno " +
                           std::to_string(x.connectErrno) + ", " + std::to_string(x.bytes.size()) + " bytes");
    }
  }
};

// The i-th request of a mix: cheap reads, the status, a framing error, an
// unknown code.
void oneRequest(unsigned int i, Tally& tally) {
  switch (i % 5) {
    case 0:
      tally.add(request({CMD_GET_CYCLE, 0, 0, 0}), 16, "get cycle time");
      break;
    case 1:
      tally.add(request({CMD_READ_CARD_STATES}), kCardStatesReplyLength, "card states");
      break;
    case 2:
      tally.add(request({CMD_DIO_READ, kBaseDomain, 0, 1}), 8, "DIO read");
      break;
    case 3:
      tally.add(request({CMD_GET_CYCLE, 0}), 16, "wrong length");
      break;
    default:
      tally.add(request({25}), 0, "unknown code");
      break;
  }
}

class DebugServerLoad : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    serverOnLoopback();
    startBothActivated();
  }
  static void TearDownTestSuite() {
    for (const char* osc : {"osc0.a", "osc0.b", "osc1.a", "osc1.b"}) ravosim::restoreOscillator(osc);
    EXPECT_EQ(0, kav::stop());
  }
};

}  // namespace

TEST_F(DebugServerLoad, EveryRequestIsAnsweredOrRefusedDuringAFailover) {
  ASSERT_TRUE(QbinDebugServer::getInstance()->isRunning());
  setField(kPreferred, 0x00);
  setField(kCurrent, 0x00);
  ASSERT_EQ(0u, select(kavosc::OSC_CARD_SET_A, kavosc::OSC_SELECTION_REDUNDANT));
  ASSERT_EQ(0x11, field(kCurrent));
  const kavstl::vector<kavosc::SwitchoverPropagationMode_t> on(1, kavosc::PROPAGATION_ON);
  ASSERT_EQ(0u, handler()->setPropagationMode(kavosc::OSC_CARD_SET_A, 0, on).getRc());
  ASSERT_EQ(0u, handler()->setPropagationMode(kavosc::OSC_CARD_SET_B, 0, on).getRc());
  const size_t fds = openDescriptors();

  Tally sequential;
  Tally concurrent;
  std::thread one([&] {
    for (unsigned int i = 0; i < 1000; ++i) oneRequest(i, sequential);
  });
  std::vector<std::thread> many;
  for (unsigned int c = 0; c < 20; ++c)
    many.emplace_back([&, c] {
      for (unsigned int i = 0; i < 5; ++i) oneRequest(c + i, concurrent);
    });
  // The failover, while the clients run.
  ASSERT_TRUE(ravosim::failOscillator("osc0.a"));
  EXPECT_TRUE(waitFor([] { return field(kCurrent) == 0x22; }, 60000));
  one.join();
  for (std::thread& t : many) t.join();

  EXPECT_EQ(0u, sequential.wrong.load()) << (sequential.problems.empty() ? "" : sequential.problems.front());
  EXPECT_EQ(0u, concurrent.wrong.load()) << (concurrent.problems.empty() ? "" : concurrent.problems.front());
  EXPECT_EQ(1000u, sequential.answered + sequential.refused);
  EXPECT_EQ(100u, concurrent.answered + concurrent.refused);
  // A server that answers refuses nothing here.
  EXPECT_EQ(1000u, sequential.answered.load());
  EXPECT_EQ(100u, concurrent.answered.load());
  // Every connection is closed on both sides again.
  EXPECT_TRUE(waitFor([fds] { return openDescriptors() == fds; })) << openDescriptors() << " open, " << fds
                                                                   << " before";
  // The server goes on after the failover.
  const Exchange x = request({CMD_READ_CARD_STATES});
  ASSERT_TRUE(x.complete());
  const WireCardStates s = decodeCardStates(x.bytes.data() + 4);
  EXPECT_EQ(0u, s.result);
  EXPECT_EQ(0x20u, s.currentSet);
  EXPECT_EQ(2u, s.currentMode);
}
