// The debug server's life with the library's: started by a start, ended by
// the stop (thread and socket gone, also when a client is connected), the
// environment that turns it off, binds it to one address or fails it
// closed, and a client that sends nothing while the next one waits.
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cerrno>
#include <string>
#include <thread>

#include "kav/diag/KavServerSocket.h"
#include "kav/kav.h"
#include "tests/e2e/DebugServerE2eSupport.h"
#include "tests/e2e/E2eSupport.h"
#include "tests/support/TraceRecorder.h"

using namespace e2e;
using namespace kavdbg_wire;

namespace {

class DebugServerLifecycle : public ::testing::Test {
 protected:
  void SetUp() override { serverOnLoopback(); }
  void TearDown() override {
    unsetenv("KAV_DEBUG_SERVER");
    unsetenv("KAV_DEBUG_SERVER_ADDRESS");
    unsetenv("KAV_DEBUG_SERVER_PORT");
  }
  static void start() { ASSERT_EQ(0, kav::start(kav::PHE_Domain, true)); }
  static void stop() { ASSERT_EQ(0, kav::stop()); }
};

// Waits until the server has accepted `count` connections in all.
bool acceptedAtLeast(unsigned long count) {
  return waitFor([count] { return QbinDebugServer::getInstance()->getAcceptedCount() >= count; });
}

}  // namespace

// Each start runs one server and each stop ends it: after every cycle the
// process has the threads and descriptors it had before.
TEST_F(DebugServerLifecycle, StartStopCyclesLeaveNoThreadOrSocket) {
  // The first start creates the library's services and their threads.
  start();
  stop();
  ASSERT_TRUE(waitFor([] { return kav::pendingDeletions() == 0; }));
  const size_t fds = openDescriptors();
  const size_t tasks = threads();
  for (int cycle = 0; cycle < 3; ++cycle) {
    SCOPED_TRACE(cycle);
    start();
    ASSERT_TRUE(QbinDebugServer::getInstance()->isRunning());
    const unsigned short port = serverPort();
    ASSERT_NE(0, port);
    EXPECT_EQ(INADDR_LOOPBACK, QbinDebugServer::getInstance()->getBoundAddress());
    EXPECT_EQ(fds + 1, openDescriptors());  // the listening socket
    EXPECT_EQ(tasks + 1, threads());        // the server's thread
    const Exchange x = request({CMD_NOP});
    ASSERT_TRUE(x.complete());
    EXPECT_EQ(0u, x.length());
    stop();
    EXPECT_FALSE(QbinDebugServer::getInstance()->isRunning());
    EXPECT_EQ(0, QbinDebugServer::getInstance()->getBoundPort());
    EXPECT_EQ(ECONNREFUSED, converse(port, debugreq::frame({CMD_NOP})).connectErrno);
    EXPECT_EQ(fds, openDescriptors());
    EXPECT_EQ(tasks, threads());
  }
}

// The stop ends the server at once even while a client that sends nothing
// holds it, with a receive time-out far longer than any test.
TEST_F(DebugServerLifecycle, StopEndsTheServerWhileAClientIsConnected) {
  start();
  QbinDebugServer::getInstance()->setReceiveTimeOut(3600 * 1000);
  const unsigned short port = serverPort();
  const unsigned long accepted = QbinDebugServer::getInstance()->getAcceptedCount();
  KavSocket idle;
  ASSERT_EQ(0, idle.connect(INADDR_LOOPBACK, port));
  ASSERT_TRUE(acceptedAtLeast(accepted + 1));
  stop();
  // The server closed the connection without a reply.
  idle.setTimeOut(60000);
  char c = 0;
  EXPECT_EQ(0, idle.read(&c, 1));
  EXPECT_EQ(ECONNREFUSED, converse(port, debugreq::frame({CMD_NOP})).connectErrno);
}

// A client that sends nothing (or half a request) is dropped after the
// receive time-out; the next client, waiting meanwhile, is served.
TEST_F(DebugServerLifecycle, SilentClientsAreDroppedAndTheNextIsServed) {
  start();
  QbinDebugServer* server = QbinDebugServer::getInstance();
  server->setReceiveTimeOut(300);
  for (const Bytes& sent : {Bytes{}, Bytes{0, 0}, Bytes{0, 0, 0, 16, 0, 0, 0, 2}}) {
    SCOPED_TRACE(sent.size());
    const unsigned long accepted = server->getAcceptedCount();
    KavSocket idle;
    ASSERT_EQ(0, idle.connect(INADDR_LOOPBACK, serverPort()));
    if (!sent.empty()) idle.write(reinterpret_cast<const char*>(sent.data()), static_cast<unsigned int>(sent.size()));
    ASSERT_TRUE(acceptedAtLeast(accepted + 1));
    // Queued behind the silent one.
    const Exchange next = request({CMD_GET_CYCLE, 0, 0, 0});
    ASSERT_TRUE(next.complete());
    EXPECT_EQ(16u, next.length());
    idle.setTimeOut(60000);
    char buf[8];
    EXPECT_EQ(0, idle.read(buf, sizeof buf));  // closed without a reply
  }
  stop();
}

TEST_F(DebugServerLifecycle, OffInTheEnvironmentStartsNoServer) {
  setenv("KAV_DEBUG_SERVER", "off", 1);
  start();
  EXPECT_FALSE(QbinDebugServer::getInstance()->isRunning());
  EXPECT_EQ(0, serverPort());
  stop();
}

// An address or port that cannot be meant as such: traced, and no server
// rather than one on every address.
TEST_F(DebugServerLifecycle, AWrongAddressOrPortFailsClosed) {
  struct Case {
    const char* variable;
    const char* value;
    const char* traced;
  };
  const Case cases[] = {
      {"KAV_DEBUG_SERVER_ADDRESS", "localhost", "QbinDebugServer: localhost is no IPv4 address"},
      {"KAV_DEBUG_SERVER_ADDRESS", "127.0.0.256", "QbinDebugServer: 127.0.0.256 is no IPv4 address"},
      {"KAV_DEBUG_SERVER_ADDRESS", "", "QbinDebugServer:  is no IPv4 address"},
      {"KAV_DEBUG_SERVER_PORT", "65536", "QbinDebugServer: port 65536 is no number"},
      {"KAV_DEBUG_SERVER_PORT", "80x", "QbinDebugServer: port 80x is no number"},
      {"KAV_DEBUG_SERVER_PORT", "-1", "QbinDebugServer: port -1 is no number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.variable << "=" << c.value);
    serverOnLoopback();
    setenv(c.variable, c.value, 1);
    testsupport::TraceRecorder recorder({"QbinDebugServer"});
    start();
    EXPECT_FALSE(QbinDebugServer::getInstance()->isRunning());
    EXPECT_EQ(0, serverPort());
    bool traced = false;
    for (const testsupport::TracedRecord& r : recorder.records())
      if (r.buffer == "KAVE" && r.text.compare(0, std::string(c.traced).size(), c.traced) == 0) traced = true;
    EXPECT_TRUE(traced);
    stop();
  }
}

// A port that is taken: the start goes on without a server and the next
// start, the port free again, has its server.
TEST_F(DebugServerLifecycle, ATakenPortLeavesTheLibraryRunningWithoutServer) {
  KavServerSocket taken(0, INADDR_LOOPBACK, 1);
  ASSERT_TRUE(taken.isValid());
  const std::string port = std::to_string(taken.getPort());
  setenv("KAV_DEBUG_SERVER_PORT", port.c_str(), 1);
  start();
  EXPECT_FALSE(QbinDebugServer::getInstance()->isRunning());
  stop();
  taken.close();
  start();
  EXPECT_TRUE(QbinDebugServer::getInstance()->isRunning());
  EXPECT_EQ(port, std::to_string(serverPort()));
  stop();
}
