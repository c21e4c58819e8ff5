// The debug server's life with the library's: opened by the first start,
// kept while the library is stopped and started again, ended at once by
// destroyInstance (also when a client is connected); the environment that
// turns it off, binds it to one address or fails it closed; and a client
// that sends nothing while the next one waits.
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

// The library is started once for the suite, as a program does; the tests
// that end the server open it again as the start does.
class DebugServerLifecycle : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    serverOnLoopback();
    ASSERT_EQ(0, kav::start(kav::PHE_Domain, true));
  }
  static void TearDownTestSuite() { EXPECT_EQ(0, kav::stop()); }
  void TearDown() override {
    unsetenv("KAV_DEBUG_SERVER");
    unsetenv("KAV_DEBUG_SERVER_ADDRESS");
    unsetenv("KAV_DEBUG_SERVER_PORT");
    if (!QbinDebugServer::getInstance()->isRunning()) reopen();
  }
  // What the first start does.
  static bool open() { return QbinDebugServer::getInstance()->initFromEnvironment(kDefaultPort); }
  static void reopen() {
    QbinDebugServer::destroyInstance();
    serverOnLoopback();
    ASSERT_TRUE(open());
  }
};

// Waits until the server has accepted `count` connections in all.
bool acceptedAtLeast(unsigned long count) {
  return waitFor([count] { return QbinDebugServer::getInstance()->getAcceptedCount() >= count; });
}

}  // namespace

// The first start opened the server; a stop leaves it answering (a stopped
// library's commands report that it is not configured) and a later start
// neither opens a second one nor moves it: the same port, the same thread,
// no descriptor more after every cycle.
TEST_F(DebugServerLifecycle, TheFirstStartsServerOutlivesStopsAndLaterStarts) {
  QbinDebugServer* server = QbinDebugServer::getInstance();
  ASSERT_TRUE(server->isRunning());
  const unsigned short port = serverPort();
  ASSERT_NE(0, port);
  EXPECT_EQ(INADDR_LOOPBACK, server->getBoundAddress());
  ASSERT_TRUE(waitFor([] { return kav::pendingDeletions() == 0; }));
  const size_t fds = openDescriptors();
  const size_t tasks = threads();
  for (int cycle = 0; cycle < 3; ++cycle) {
    SCOPED_TRACE(cycle);
    testsupport::TraceRecorder recorder({"kav::start", "QbinDebugServer"});
    ASSERT_EQ(0, kav::stop());
    EXPECT_TRUE(server->isRunning());
    EXPECT_EQ(port, serverPort());
    const Exchange stopped = request({CMD_GET_CYCLE, 0, 0, 0});
    ASSERT_TRUE(stopped.complete());
    ASSERT_EQ(16u, stopped.length());
    EXPECT_EQ(0x700Fu, stopped.word(0));
    ASSERT_EQ(0, kav::start(kav::PHE_Domain, true));
    EXPECT_EQ(server, QbinDebugServer::getInstance());
    EXPECT_EQ(port, serverPort());
    const Exchange started = request({CMD_GET_CYCLE, 0, 0, 0});
    ASSERT_TRUE(started.complete());
    EXPECT_EQ(16u, started.length());
    for (const testsupport::TracedRecord& r : recorder.records())
      EXPECT_EQ(std::string::npos, r.text.find("QbinDebugServer: starting")) << r.text;
    // The server holds the last connection while it drains it after the reply.
    EXPECT_TRUE(waitFor([fds] { return openDescriptors() == fds; })) << openDescriptors() << " open, " << fds << " before";
    EXPECT_EQ(tasks, threads());
  }
}

// destroyInstance ends the server at once even while a client that sends
// nothing holds it, with a receive time-out far longer than any test: the
// thread and the listening socket are gone.
TEST_F(DebugServerLifecycle, DestroyEndsTheServerWhileAClientIsConnected) {
  QbinDebugServer::getInstance()->setReceiveTimeOut(3600 * 1000);
  const unsigned short port = serverPort();
  const unsigned long accepted = QbinDebugServer::getInstance()->getAcceptedCount();
  const size_t tasks = threads();
  KavSocket idle;
  ASSERT_EQ(0, idle.connect(INADDR_LOOPBACK, port));
  ASSERT_TRUE(acceptedAtLeast(accepted + 1));
  const size_t fds = openDescriptors();
  QbinDebugServer::destroyInstance();
  // The server closed the connection without a reply.
  idle.setTimeOut(60000);
  char c = 0;
  EXPECT_EQ(0, idle.read(&c, 1));
  EXPECT_EQ(ECONNREFUSED, converse(port, debugreq::frame({CMD_NOP})).connectErrno);
  EXPECT_EQ(tasks - 1, threads());
  EXPECT_EQ(fds - 2, openDescriptors());  // the listening socket and the client's
}

// A client that sends nothing (or half a request) is dropped after the
// receive time-out; the next client, waiting meanwhile, is served.
TEST_F(DebugServerLifecycle, SilentClientsAreDroppedAndTheNextIsServed) {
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
  server->setReceiveTimeOut(QbinDebugServer::kDefaultReceiveTimeOutMs);
}

TEST_F(DebugServerLifecycle, OffInTheEnvironmentOpensNoServer) {
  QbinDebugServer::destroyInstance();
  setenv("KAV_DEBUG_SERVER", "off", 1);
  EXPECT_FALSE(open());
  EXPECT_FALSE(QbinDebugServer::getInstance()->isRunning());
  EXPECT_EQ(0, serverPort());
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
    QbinDebugServer::destroyInstance();
    serverOnLoopback();
    setenv(c.variable, c.value, 1);
    testsupport::TraceRecorder recorder({"QbinDebugServer"});
    EXPECT_FALSE(open());
    EXPECT_FALSE(QbinDebugServer::getInstance()->isRunning());
    EXPECT_EQ(0, serverPort());
    bool traced = false;
    for (const testsupport::TracedRecord& r : recorder.records())
      if (r.buffer == "KAVE" && r.text.compare(0, std::string(c.traced).size(), c.traced) == 0) traced = true;
    EXPECT_TRUE(traced);
  }
}

// A port that is taken: no server (the library runs on without it), and
// opened again with the port free, it listens there.
TEST_F(DebugServerLifecycle, ATakenPortLeavesTheLibraryRunningWithoutServer) {
  KavServerSocket taken(0, INADDR_LOOPBACK, 1);
  ASSERT_TRUE(taken.isValid());
  const std::string port = std::to_string(taken.getPort());
  QbinDebugServer::destroyInstance();
  setenv("KAV_DEBUG_SERVER_PORT", port.c_str(), 1);
  EXPECT_FALSE(open());
  EXPECT_FALSE(QbinDebugServer::getInstance()->isRunning());
  taken.close();
  EXPECT_TRUE(open());
  EXPECT_EQ(port, std::to_string(serverPort()));
}
