// The debug server's sockets on the loopback interface: listening on a port
// the system chooses, accepting with and without a time-out, reads that
// wait up to the receive time-out, whole writes, and the failures.
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "kav/diag/KavServerSocket.h"
#include "kav/diag/KavSocket.h"

namespace {

const unsigned int kLoopback = INADDR_LOOPBACK;

// A listening socket with one connection accepted: (client, server side).
struct Pair {
  KavServerSocket listener{0, kLoopback, 1};
  KavSocket client;
  KavSocket served;
  bool connect() {
    if (!listener.isValid() || client.connect(kLoopback, listener.getPort()) != 0) return false;
    return listener.accept(&served, 5000) == 0;
  }
};

}  // namespace

TEST(KavSocket, ListensOnTheChosenPortAndExchangesBytes) {
  Pair p;
  ASSERT_TRUE(p.listener.isValid());
  EXPECT_NE(0, p.listener.getPort());
  EXPECT_EQ(kLoopback, p.listener.getAddress());
  ASSERT_TRUE(p.connect());
  const std::string text = "request\r\nsecond line\n";
  ASSERT_EQ(static_cast<int>(text.size()), p.client.write(text.data(), static_cast<unsigned int>(text.size())));
  p.served.setTimeOut(5000);
  kavstl::string line;
  EXPECT_EQ(7, p.served.readLine(line));
  EXPECT_EQ("request", line);
  char buf[32] = {};
  EXPECT_EQ(12u, p.served.readAll(buf, 12));
  EXPECT_EQ("second line\n", std::string(buf, 12));
}

// readAll returns what came when the peer closes early or the time-out
// passes; read answers 0 for both.
TEST(KavSocket, ReadsEndAtTheTimeOutOrTheEndOfTheStream) {
  Pair p;
  ASSERT_TRUE(p.connect());
  p.served.setTimeOut(50);
  char buf[16] = {};
  EXPECT_EQ(0, p.served.read(buf, sizeof buf));  // nothing sent: the time-out
  ASSERT_EQ(3, p.client.write("abc", 3));
  EXPECT_EQ(3u, p.served.readAll(buf, 8));  // three came, then the time-out
  p.client.close();
  p.served.setTimeOut(5000);
  EXPECT_EQ(0u, p.served.readAll(buf, 8));  // the end of the stream
  kavstl::string line;
  EXPECT_EQ(-1, p.served.readLine(line));
}

// A write to a peer that went away fails with an error number and does not
// end the process with SIGPIPE.
TEST(KavSocket, WriteToAClosedPeerFailsWithoutASignal) {
  Pair p;
  ASSERT_TRUE(p.connect());
  p.client.close();
  std::string block(64 * 1024, 'x');
  int rc = 0;
  for (int i = 0; i < 100 && rc >= 0; ++i) rc = p.served.write(block.data(), static_cast<unsigned int>(block.size()));
  EXPECT_EQ(-1, rc);
  EXPECT_TRUE(p.served.getErrno() == EPIPE || p.served.getErrno() == ECONNRESET) << p.served.getErrno();
}

TEST(KavSocket, FailuresKeepTheirErrorNumber) {
  KavServerSocket first(0, kLoopback, 1);
  ASSERT_TRUE(first.isValid());
  // The port is taken.
  KavServerSocket second(first.getPort(), kLoopback, 1);
  EXPECT_FALSE(second.isValid());
  EXPECT_EQ(EADDRINUSE, second.getErrno());
  KavSocket s;
  EXPECT_EQ(-1, second.accept(&s, 0));
  // Nobody listens on the port any more.
  const unsigned short port = first.getPort();
  first.close();
  EXPECT_EQ(-1, s.connect(kLoopback, port));
  EXPECT_EQ(ECONNREFUSED, s.getErrno());
  EXPECT_FALSE(s.isOpen());
  char c;
  EXPECT_EQ(-1, s.read(&c, 1));
  EXPECT_EQ(-1, s.write("x", 1));
  // A timed accept without a connection answers 1.
  KavServerSocket idle(0, kLoopback, 1);
  EXPECT_EQ(1, idle.accept(&s, 20));
}
