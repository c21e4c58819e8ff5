// The monitor socket of quibsim: a Unix domain socket that only the user
// running quibsim may use (the socket file is 0600, and each client's
// credentials are checked: a process of another user is refused). A
// thread of its own accepts one client at a time, reads one request line,
// hands it to the handler and writes the handler's reply line back, then
// closes that connection. Clients that connect meanwhile wait in the
// listen queue and are served in turn. A client that sends no complete
// line within kClientTimeoutMs is dropped, so it cannot hold up those
// behind it.
#ifndef TOOLS_QUIBSIM_MONITORSERVER_H
#define TOOLS_QUIBSIM_MONITORSERVER_H

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>

namespace quibsim {

class MonitorServer {
 public:
  // Takes a request line (without its line break), returns the reply line
  // (without one).
  using Handler = std::function<std::string(const std::string& request)>;

  static constexpr int kClientTimeoutMs = 5000;
  static constexpr std::size_t kMaxRequestBytes = 64 * 1024;
  static constexpr int kListenBacklog = 16;

  explicit MonitorServer(Handler handler);
  ~MonitorServer();
  MonitorServer(const MonitorServer&) = delete;
  MonitorServer& operator=(const MonitorServer&) = delete;

  // Listens on `path` and starts serving. The socket's folder is made
  // (0700) when it is missing; the default folder must belong to this
  // user and be closed to others. A socket file left by a monitor that is
  // gone is replaced; one that a running monitor still answers on is not.
  // False with the reason in `error`; nothing is left behind then.
  bool start(const std::string& path, std::string& error);
  // start() for quibsim: prints "monitor socket: <path>" on success, else
  // "monitor not started: <reason>" (quibsim goes on without it).
  bool startAndReport(const std::string& path);
  // Ends the serving thread (a request being served is finished first)
  // and removes the socket file if it is still this server's.
  void stop();

  bool running() const { return m_listenFd >= 0; }
  const std::string& path() const { return m_path; }
  // Requests answered so far (counted as the reply goes out), and clients
  // refused for their user.
  unsigned served() const { return m_served.load(); }
  unsigned refused() const { return m_refused.load(); }

 private:
  void serve();
  void serveClient(int fd);
  // Reads up to the first line break; false on time-out, EOF, a line too
  // long or stop.
  bool readLine(int fd, std::string& line);
  bool prepareFolder(const std::string& folder, std::string& error);

  Handler m_handler;
  std::string m_path;
  int m_listenFd = -1;
  int m_wakeFds[2] = {-1, -1};
  dev_t m_device = 0;
  ino_t m_inode = 0;
  std::thread m_thread;
  std::atomic<bool> m_stopping{false};
  std::atomic<unsigned> m_served{0};
  std::atomic<unsigned> m_refused{0};
};

}  // namespace quibsim

#endif
