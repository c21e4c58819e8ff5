/*
 * Runs the monitor socket. start() checks the folder and any socket file already at the path,
 * binds a socket under a temporary name, restricts it to the owner, listens, and renames it into
 * place. It then starts a thread in serve(). serve() polls the listening socket together with the
 * read end of a wake pipe and accepts one client at a time. Each client goes to serveClient(),
 * which checks the peer's user, reads one line through readLine() and sends back the handler's
 * reply. stop() writes a byte into the wake pipe so both poll loops return, joins the thread and
 * closes the descriptors. It removes the socket file only if its device and inode still match what
 * start() recorded.
 */
#include "tools/quibsim/MonitorServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "tools/quibsim/MonitorSocketPath.h"

namespace quibsim {

namespace {

std::string errnoText(int err) { return std::strerror(err); }

// The whole address is zeroed first. A path of sizeof sun_path bytes or more is refused, so on
// Linux, where sun_path holds 108 bytes, at most 107 characters fit and the copy of size()+1 bytes
// brings the terminating zero along.
bool fillAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Whether something answers on the socket file `path`.
bool answers(const std::string& path) {
  sockaddr_un address;
  if (!fillAddress(path, address)) return false;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // A refused connection (a leftover file with no listener) and any other failure both count as
  // not answering; the descriptor is closed either way.
  const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

void sendAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    // MSG_NOSIGNAL stops a client that closed its end from raising SIGPIPE in this process; send
    // fails instead. After a partial send, done advances and the rest is sent.
    const ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the client went away or stopped reading
    done += static_cast<std::size_t>(n);
  }
}

// Examples: "/tmp/quibsim-1000/monitor.sock" gives "/tmp/quibsim-1000", "/monitor.sock" gives "/",
// and "monitor.sock" gives ".".
std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

MonitorServer::MonitorServer(Handler handler) : m_handler(std::move(handler)) {}

MonitorServer::~MonitorServer() { stop(); }

bool MonitorServer::prepareFolder(const std::string& folder, std::string& error) {
  // EEXIST is accepted because the folder may already be there; its mode is then whatever it was,
  // which is why the checks below look at it.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    error = "cannot make the folder " + folder + ": " + errnoText(errno);
    return false;
  }
  struct stat st;
  // lstat rather than stat: a symbolic link standing in place of the folder is not followed, so it
  // fails S_ISDIR.
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    error = folder + " is no folder";
    return false;
  }
  // The default folder sits in the shared /tmp: another user could have
  // made it first to see or swap the socket.
  if (folder == MonitorSocketPath::defaultFolder() && (st.st_uid != geteuid() || (st.st_mode & 077) != 0)) {
    error = folder + " belongs to another user or is open to others (it must be this user's, mode 0700)";
    return false;
  }
  return true;
}

bool MonitorServer::start(const std::string& path, std::string& error) {
  if (running()) {
    error = "the monitor already listens on " + m_path;
    return false;
  }
  // The socket is made under a temporary name, closed to others and then
  // renamed into place, so that it is never reachable with the umask's mode.
  const std::string temporary = path + ".new";
  sockaddr_un address;
  // The length is checked on the temporary name, which is four characters longer (".new"). The
  // limit reported is therefore kMaxLength - 4, that is 103 characters for the path itself.
  if (!fillAddress(temporary, address)) {
    error = "the socket path " + path + " is empty or too long (at most " +
            std::to_string(MonitorSocketPath::kMaxLength - 4) + " characters)";
    return false;
  }
  if (!prepareFolder(folderOf(path), error)) return false;
  struct stat st;
  // An existing file at the path is replaced only when it is a socket with no listener. Any other
  // file, or a live monitor, makes start fail without touching it.
  if (lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      error = path + " exists and is no socket";
      return false;
    }
    if (answers(path)) {
      error = "another monitor is running on " + path;
      return false;
    }
    unlink(path.c_str());  // left by a monitor that is gone
  }
  // A temporary socket left from an earlier start is removed, since bind fails on a name that
  // already exists.
  if (lstat(temporary.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      error = temporary + " exists and is no socket";
      return false;
    }
    unlink(temporary.c_str());
  }

  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = "cannot make a socket: " + errnoText(errno);
    return false;
  }
  // Every failure after the socket exists closes it and removes the temporary file.
  // errnoText(errno) is evaluated before close and unlink can change errno.
  auto fail = [&](const std::string& what) {
    error = what + ": " + errnoText(errno);
    close(fd);
    unlink(temporary.c_str());
    return false;
  };
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return fail("cannot bind " + temporary);
  if (chmod(temporary.c_str(), 0600) != 0) return fail("cannot restrict " + temporary);
  if (listen(fd, kListenBacklog) != 0) return fail("cannot listen on " + temporary);
  if (rename(temporary.c_str(), path.c_str()) != 0) return fail("cannot move the socket to " + path);
  // After the rename the file lives at path, so this failure and the pipe failure unlink path
  // instead of the temporary name. errno is saved first because close and unlink may change it.
  if (stat(path.c_str(), &st) != 0) {
    const int err = errno;
    close(fd);
    unlink(path.c_str());
    error = "cannot see " + path + ": " + errnoText(err);
    return false;
  }
  if (pipe2(m_wakeFds, O_CLOEXEC) != 0) {
    const int err = errno;
    close(fd);
    unlink(path.c_str());
    error = "cannot make a pipe: " + errnoText(err);
    return false;
  }
  // Device and inode identify this socket file, so stop() can tell it apart from a file a later
  // monitor puts at the same path.
  m_device = st.st_dev;
  m_inode = st.st_ino;
  m_path = path;
  m_listenFd = fd;
  // Cleared before the thread starts, so a server that was stopped and started again serves again.
  m_stopping = false;
  // The members above are written before the thread is created, and thread creation orders those
  // writes before serve() reads them.
  m_thread = std::thread([this] { serve(); });
  return true;
}

bool MonitorServer::startAndReport(const std::string& path) {
  std::string error;
  if (!start(path, error)) {
    std::printf("monitor not started: %s\n", error.c_str());
    return false;
  }
  std::printf("monitor socket: %s\n", m_path.c_str());
  std::fflush(stdout);
  return true;
}

void MonitorServer::stop() {
  if (!running()) return;
  m_stopping = true;
  const char byte = 1;
  // One byte in the wake pipe makes the poll in serve() return, and also the one in readLine() for
  // a client being read. The write is retried only when a signal interrupted it.
  while (write(m_wakeFds[1], &byte, 1) < 0 && errno == EINTR) {
  }
  // The thread is joined before the descriptors close, so it never polls a closed or reused
  // descriptor.
  if (m_thread.joinable()) m_thread.join();
  close(m_listenFd);
  m_listenFd = -1;
  close(m_wakeFds[0]);
  close(m_wakeFds[1]);
  m_wakeFds[0] = m_wakeFds[1] = -1;
  // Only the file this server made: a later monitor may have taken the path.
  struct stat st;
  if (stat(m_path.c_str(), &st) == 0 && st.st_dev == m_device && st.st_ino == m_inode) unlink(m_path.c_str());
}

void MonitorServer::serve() {
  while (!m_stopping) {
    pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakeFds[0], POLLIN, 0}};
    // Blocks with no time-out until a client connects or the wake pipe becomes readable. An
    // interrupted poll is retried; any other poll failure ends the thread.
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Any event on the wake pipe ends serving, even with clients still waiting in the listen
    // queue.
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    // Clients are served one after another on this thread. A slow one holds up the rest for at
    // most kClientTimeoutMs while its line is read, plus the send time-out for its reply.
    const int client = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      // Out of descriptors: give the process time instead of spinning.
      if (errno == EMFILE || errno == ENFILE) poll(nullptr, 0, 100);
      continue;
    }
    serveClient(client);
    close(client);
  }
}

void MonitorServer::serveClient(int fd) {
  // kClientTimeoutMs of 5000 gives 5 s and 0 µs. The send time-out keeps a client that stops
  // reading from blocking each send call in sendAll longer than that.
  timeval timeout{kClientTimeoutMs / 1000, (kClientTimeoutMs % 1000) * 1000};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  ucred peer;
  socklen_t length = sizeof peer;
  // SO_PEERCRED gives the user of the connecting process. Only this process's effective user is
  // served, in addition to the 0600 mode of the socket file.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != geteuid()) {
    ++m_refused;
    sendAll(fd, "{\"ok\":false,\"error\":\"permission denied: the monitor serves only its own user (uid " +
                    std::to_string(geteuid()) + ")\"}\n");
    return;
  }
  std::string request;
  if (!readLine(fd, request)) return;
  // The handler runs on the serving thread, so it is called for one request at a time.
  std::string reply = m_handler(request);
  reply += '\n';
  // Counted before the client can see the reply.
  ++m_served;
  sendAll(fd, reply);
}

bool MonitorServer::readLine(int fd, std::string& line) {
  // One deadline covers the whole line, not each read: a client sending one byte at a time still
  // loses its turn after kClientTimeoutMs.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kClientTimeoutMs);
  char buffer[4096];
  line.clear();
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd fds[2] = {{fd, POLLIN, 0}, {m_wakeFds[0], POLLIN, 0}};
    const int ready = poll(fds, 2, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    // A return of zero from poll means the time left ran out; an event on the wake pipe means
    // stop() was called.
    if (ready <= 0 || fds[1].revents != 0) return false;
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return false;
    // At EOF, whatever has been gathered is returned as the line, for example "{...}" sent without
    // a line break and then closed. EOF with nothing gathered is no request.
    if (n == 0) return !line.empty();  // a last line without its line break
    line.append(buffer, static_cast<std::size_t>(n));
    // Only the first line counts: bytes after the first line break are dropped by the resize, and
    // a trailing carriage return is removed too.
    const std::size_t end = line.find('\n');
    if (end != std::string::npos) {
      line.resize(end);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return true;
    }
    // This is checked only while no line break has arrived. The buffer can therefore reach
    // kMaxRequestBytes plus one 4096-byte read before the client gets the error reply.
    if (line.size() > kMaxRequestBytes) {
      sendAll(fd, "{\"ok\":false,\"error\":\"request longer than " + std::to_string(kMaxRequestBytes) + " bytes\"}\n");
      return false;
    }
  }
}

}  // namespace quibsim
