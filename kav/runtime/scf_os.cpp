/*
 * Supplies the OS layer on Linux behind a C interface of return codes: recursive mutexes, events,
 * plain mutexes and threads. Unnamed mutexes wrap a pthread mutex and are kept in a global list
 * that the dump walks. Named mutexes and all events are System V semaphore sets whose key comes
 * from a file, so processes using the same name share them; a users semaphore counts open handles,
 * and the last handle to leave removes the set. Both mutex kinds keep the holder's thread id and
 * recursion depth in the record, so a thread may lock again and must unlock as often. The request
 * calls combine create and open, retrying while a set vanishes between the two.
 */
#include "kav/runtime/scf_os.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "kav/runtime/KavTrace.h"

// ---------------------------------------------------------------------------
// Records

struct scf_os_mu {
  int semId;                        // semaphore set of a named mutex
  std::atomic<unsigned int> owner;  // thread id of the holder, 0 = free
  std::atomic<int> count;           // recursion count of the holder
  // True for an unnamed mutex: every lock, unlock and close call takes the pthread path then, and
  // the semaphore set otherwise.
  bool local;
  scf_os_mu* prev;  // list of local mutexes
  scf_os_mu* next;
  // A copy owned by the record, null for local mutexes; freeRecord releases it.
  char* name;
  pthread_mutex_t mutex;  // local mutex
};

struct scf_os_event {
  // A set of two semaphores: the state (1 = reset, 0 = posted) and the count of open handles.
  int semId;
  char* name;
};

struct scf_os_fastmutex {
  pthread_mutex_t mutex;
};

struct scf_os_thread {
  scf_os_thread_func_t function;
  void* argument;
  pthread_mutex_t mutex;  // guards the joined flag
  pthread_t thread;
  bool joined;
};

namespace {

pthread_mutex_t g_localListMutex = PTHREAD_MUTEX_INITIALIZER;
scf_os_mu* g_localList = nullptr;

// semctl takes this union as its fourth argument, and the program has to declare it itself.
union semun {
  int val;
  struct semid_ds* buf;
  unsigned short* array;
};

// Indices in a named mutex's set of three: the lock (1 free, 0 held), the holder's recursion
// depth, and the number of open handles.
const int kMutexSemLock = 0;
const int kMutexSemCount = 1;
const int kMutexSemUsers = 2;
const int kEventSemState = 0;
const int kEventSemUsers = 1;
// Create/open rounds a request call makes before it gives up because the set keeps vanishing
// between the two.
const int kRequestAttempts = 5;

// A null and an empty name both mean unnamed.
bool hasName(const char* name) { return name != nullptr && name[0] != '\0'; }

// Relative names become files in /tmp, so "abc" maps to /tmp/abc while an absolute path is used as
// it is.
std::string pathOf(const char* name) {
  if (name[0] == '/') return std::string(name);
  return std::string("/tmp/") + name;
}

// Returns null when the allocation fails; the caller owns the copy and frees it with delete[].
char* copyName(const char* name) {
  const size_t len = std::strlen(name);
  char* copy = new (std::nothrow) char[len + 1];
  if (copy != nullptr) std::memcpy(copy, name, len + 1);
  return copy;
}

// Creates the name file when needed (the key is taken from it).
bool scf_smart_open(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0666);
  } while (fd < 0 && errno == EINTR);
  // When the read-write open with create fails, an existing file that only opens for reading is
  // still accepted; ftok needs only that the file exists.
  if (fd < 0) {
    do {
      fd = ::open(path.c_str(), O_RDONLY);
    } while (fd < 0 && errno == EINTR);
  }
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

int keyOf(const char* name, key_t* key) {
  const std::string path = pathOf(name);
  if (!scf_smart_open(path)) {
    KAV_TRACE_STR(KAVE, "scf_os: name file %s not opened errno=%d", path.c_str(), errno);
    return SCF_OS_RC_NAME_FILE;
  }
  *key = ftok(path.c_str(), 99);
  if (*key == static_cast<key_t>(-1)) {
    KAV_TRACE_STR(KAVE, "scf_os: ftok %s failed errno=%d", path.c_str(), errno);
    return SCF_OS_RC_NAME_FILE;
  }
  return 0;
}

// Retries on EINTR so a signal is never reported as a failure; with IPC_NOWAIT the caller still
// gets -1 and EAGAIN.
int semOp(int semId, unsigned short num, short op, short flags) {
  struct sembuf b;
  b.sem_num = num;
  b.sem_op = op;
  b.sem_flg = flags;
  int r;
  do {
    r = semop(semId, &b, 1);
  } while (r < 0 && errno == EINTR);
  return r;
}

struct timespec monotonicNow() {
  struct timespec ts;
  // The monotonic clock keeps changes of the wall clock from stretching or shortening a time-out.
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts;
}

// Expects a non-negative ms. Example: 1500 ms on tv_nsec 600000000 adds 1 s and 500000000 ns; the
// nanoseconds reach 1100000000, so one second carries and 100000000 ns remain.
struct timespec addMs(struct timespec ts, long ms) {
  ts.tv_sec += ms / 1000;
  ts.tv_nsec += (ms % 1000) * 1000000L;
  if (ts.tv_nsec >= 1000000000L) {
    ts.tv_sec += 1;
    ts.tv_nsec -= 1000000000L;
  }
  return ts;
}

// Remaining time to the deadline, false when it has passed.
bool remaining(const struct timespec& deadline, struct timespec* left) {
  const struct timespec now = monotonicNow();
  // Computed in 64 bits so a difference of many seconds cannot overflow before the sign test.
  long long ns = (static_cast<long long>(deadline.tv_sec) - now.tv_sec) * 1000000000LL + (deadline.tv_nsec - now.tv_nsec);
  if (ns <= 0) return false;
  left->tv_sec = static_cast<time_t>(ns / 1000000000LL);
  left->tv_nsec = static_cast<long>(ns % 1000000000LL);
  return true;
}

// Semaphore operation with a time-out in ms (negative = no limit, 0 = do
// not block). Returns 0, EAGAIN on time-out or the errno of the failure.
int semOpTimed(int semId, unsigned short num, short op, short flags, long timeoutMs) {
  struct sembuf b;
  b.sem_num = num;
  b.sem_op = op;
  // IPC_NOWAIT makes a busy semaphore fail at once with EAGAIN, which callers read as a time-out.
  if (timeoutMs == 0) {
    b.sem_flg = static_cast<short>(flags | IPC_NOWAIT);
    while (semop(semId, &b, 1) < 0) {
      if (errno != EINTR) return errno;
    }
    return 0;
  }
  b.sem_flg = flags;
  if (timeoutMs < 0) {
    while (semop(semId, &b, 1) < 0) {
      if (errno != EINTR) return errno;
    }
    return 0;
  }
  // The deadline is fixed once, so a retry after EINTR waits only for the time left, not the whole
  // time-out again.
  const struct timespec deadline = addMs(monotonicNow(), timeoutMs);
  for (;;) {
    struct timespec left;
    // Once the deadline has passed, one more attempt with a zero time-out is made; if that would
    // block, semtimedop fails with EAGAIN.
    if (!remaining(deadline, &left)) {
      left.tv_sec = 0;
      left.tv_nsec = 0;
    }
    if (semtimedop(semId, &b, 1, &left) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

// A new set is initialised by its creator; the first semop of the creator
// marks it ready (sem_otime != 0). Openers wait for that.
bool waitSetReady(int semId) {
  // Up to 1000 checks 1 ms apart, about a second, before the set is treated as vanished.
  for (int i = 0; i < 1000; ++i) {
    union semun arg;
    struct semid_ds ds;
    arg.buf = &ds;
    if (semctl(semId, 0, IPC_STAT, arg) < 0) return false;
    if (ds.sem_otime != 0) return true;
    const struct timespec pause = {0, 1000000L};
    nanosleep(&pause, nullptr);
  }
  return false;
}

int setVal(int semId, int num, int value) {
  union semun arg;
  arg.val = value;
  return semctl(semId, num, SETVAL, arg);
}

// Creates a set of n semaphores exclusively under the key.
int createSet(key_t key, int n, int* semId) {
  // IPC_EXCL lets exactly one of several racing creators succeed; the others get SCF_OS_RC_EXISTS
  // and open the set instead.
  const int id = semget(key, n, IPC_CREAT | IPC_EXCL | 0777);
  if (id < 0) {
    if (errno == EEXIST) return SCF_OS_RC_EXISTS;
    KAV_TRACE(KAVE, "scf_os: semget create failed errno=%d", errno);
    return errno == ENOMEM || errno == ENOSPC ? SCF_OS_RC_NO_MEMORY : SCF_OS_RC_SEM_FAILED;
  }
  *semId = id;
  return 0;
}

int openSet(key_t key, int n, int* semId) {
  const int id = semget(key, n, 0);
  if (id < 0) {
    // ENOENT or EIDRM means the set was removed after the create attempt found it; the request
    // calls retry on this code.
    if (errno == ENOENT || errno == EIDRM) return SCF_OS_RC_VANISHED;
    KAV_TRACE(KAVE, "scf_os: semget open failed errno=%d", errno);
    return SCF_OS_RC_SEM_FAILED;
  }
  if (!waitSetReady(id)) return SCF_OS_RC_VANISHED;
  *semId = id;
  return 0;
}

// One user less; the last one removes the set.
void leaveSet(int semId, unsigned short usersSem) {
  // SEM_UNDO on the decrement cancels the undo entry of the +1 made on joining, so the kernel does
  // not reverse that increment again when the process ends.
  if (semOp(semId, usersSem, -1, IPC_NOWAIT | SEM_UNDO) < 0) {
    KAV_TRACE(KAVE, "scf_os: user count of set %d not decremented errno=%d", semId, errno);
  }
  // A users value of 0 means no handle is left, so the set is removed.
  if (semctl(semId, usersSem, GETVAL) == 0) semctl(semId, 0, IPC_RMID);
}

unsigned int currentTid() { return scf_os_get_tid(); }

constexpr int kLockSpins = 50;

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// New records go to the head, under the list mutex, so the dump never sees a half-linked list.
void linkLocal(scf_os_mu* mu) {
  pthread_mutex_lock(&g_localListMutex);
  mu->prev = nullptr;
  mu->next = g_localList;
  if (g_localList != nullptr) g_localList->prev = mu;
  g_localList = mu;
  pthread_mutex_unlock(&g_localListMutex);
}

// A head record has no prev and is reached only through g_localList; the comparison keeps a record
// that is not linked from changing the head.
void unlinkLocal(scf_os_mu* mu) {
  pthread_mutex_lock(&g_localListMutex);
  if (mu->prev != nullptr) mu->prev->next = mu->next;
  else if (g_localList == mu) g_localList = mu->next;
  if (mu->next != nullptr) mu->next->prev = mu->prev;
  mu->prev = mu->next = nullptr;
  pthread_mutex_unlock(&g_localListMutex);
}

// All fields start at zero or null; when the name copy fails the record is freed and null
// returned, which callers report as SCF_OS_RC_NO_MEMORY.
scf_os_mu* newRecord(bool local, const char* name) {
  scf_os_mu* mu = new (std::nothrow) scf_os_mu;
  if (mu == nullptr) return nullptr;
  mu->semId = 0;
  mu->owner.store(0, std::memory_order_relaxed);
  mu->count.store(0, std::memory_order_relaxed);
  mu->local = local;
  mu->prev = mu->next = nullptr;
  mu->name = nullptr;
  if (name != nullptr) {
    mu->name = copyName(name);
    if (mu->name == nullptr) {
      delete mu;
      return nullptr;
    }
  }
  return mu;
}

void freeRecord(scf_os_mu* mu) {
  delete[] mu->name;
  delete mu;
}

int createLocal(scf_os_mu_t** out) {
  scf_os_mu* mu = newRecord(true, nullptr);
  if (mu == nullptr) return SCF_OS_RC_NO_MEMORY;
  // A default, non-recursive pthread mutex: recursion is handled entirely by the owner and count
  // fields.
  if (pthread_mutex_init(&mu->mutex, nullptr) != 0) {
    freeRecord(mu);
    return SCF_OS_RC_NO_MEMORY;
  }
  linkLocal(mu);
  *out = mu;
  return 0;
}

int lockLocal(scf_os_mu* mu, long timeoutMs) {
  const unsigned int tid = currentTid();
  // Only the holding thread can read its own id here, so re-entry needs no lock. Example: three
  // nested locks leave count 3, and three unlocks are needed to free the mutex.
  if (mu->owner.load(std::memory_order_relaxed) == tid) {
    mu->count.fetch_add(1, std::memory_order_relaxed);
    return 0;
  }
  int r = pthread_mutex_trylock(&mu->mutex);
  // A time-out of 0 only tries.
  if (r == EBUSY && timeoutMs == 0) return SCF_OS_RC_MUTEX_TIMEOUT;
  // A holder mostly lets go within a few hundred nanoseconds: try a while
  // longer before sleeping in the kernel (and waking the holder's core
  // again on its release).
  for (int spin = 0; r == EBUSY && spin < kLockSpins; ++spin) {
    cpuRelax();
    r = pthread_mutex_trylock(&mu->mutex);
  }
  // A negative time-out waits without limit; a positive one waits until the deadline.
  if (r == EBUSY) {
    if (timeoutMs < 0) {
      r = pthread_mutex_lock(&mu->mutex);
    } else {
      struct timespec deadline;
      // pthread_mutex_timedlock measures its absolute deadline against CLOCK_REALTIME, so the
      // deadline is taken from that clock.
      clock_gettime(CLOCK_REALTIME, &deadline);
      deadline = addMs(deadline, timeoutMs);
      r = pthread_mutex_timedlock(&mu->mutex, &deadline);
      if (r == ETIMEDOUT) return SCF_OS_RC_MUTEX_TIMEOUT;
    }
  }
  if (r != 0) {
    KAV_TRACE(KAVE, "scf_os: local lock %p failed r=%d", mu, r);
    return SCF_OS_RC_MUTEX_LOCK_FAILED;
  }
  // Owner and count are written only after the mutex is held, so no other thread can be inside
  // them.
  mu->owner.store(tid, std::memory_order_relaxed);
  mu->count.store(1, std::memory_order_relaxed);
  return 0;
}

// Owner and count change only on the owning thread (another thread never
// reads its own id as the owner), so the unlock needs no lock of its own;
// the mutex dump reads them as a snapshot.
int unlockLocal(scf_os_mu* mu) {
  const unsigned int tid = currentTid();
  const int count = mu->count.load(std::memory_order_relaxed);
  if (count == 0 || mu->owner.load(std::memory_order_relaxed) != tid) {
    KAV_TRACE(KAVE, "scf_os: unlock %p not held by %u owner=%u count=%d", mu, tid,
              mu->owner.load(std::memory_order_relaxed), count);
    return SCF_OS_RC_MUTEX_LOCK_FAILED;
  }
  mu->count.store(count - 1, std::memory_order_relaxed);
  // The owner is cleared before the pthread unlock, so this store cannot overwrite the id of the
  // next holder.
  if (count == 1) {
    mu->owner.store(0, std::memory_order_relaxed);
    pthread_mutex_unlock(&mu->mutex);
  }
  return 0;
}

int createNamed(scf_os_mu_t** out, const char* name) {
  key_t key;
  int rc = keyOf(name, &key);
  if (rc != 0) return rc;
  int semId = -1;
  rc = createSet(key, 3, &semId);
  if (rc != 0) return rc;
  // The values are set before the users +1: that semop sets sem_otime, which openers wait for in
  // waitSetReady, so an opener never sees a lock not yet set to 1.
  if (setVal(semId, kMutexSemLock, 1) < 0 || setVal(semId, kMutexSemCount, 0) < 0 ||
      semOp(semId, kMutexSemUsers, 1, SEM_UNDO) < 0) {
    KAV_TRACE(KAVE, "scf_os: init of mutex set %d failed errno=%d", semId, errno);
    semctl(semId, 0, IPC_RMID);
    return SCF_OS_RC_SEM_FAILED;
  }
  scf_os_mu* mu = newRecord(false, name);
  if (mu == nullptr) {
    leaveSet(semId, kMutexSemUsers);
    return SCF_OS_RC_NO_MEMORY;
  }
  mu->semId = semId;
  *out = mu;
  return 0;
}

int openNamed(scf_os_mu_t** out, const char* name) {
  key_t key;
  int rc = keyOf(name, &key);
  if (rc != 0) return rc;
  int semId = -1;
  rc = openSet(key, 3, &semId);
  if (rc != 0) return rc;
  // Joining as a user fails only when the set was removed after openSet found it.
  if (semOp(semId, kMutexSemUsers, 1, SEM_UNDO) < 0) return SCF_OS_RC_VANISHED;
  scf_os_mu* mu = newRecord(false, name);
  if (mu == nullptr) {
    leaveSet(semId, kMutexSemUsers);
    return SCF_OS_RC_NO_MEMORY;
  }
  mu->semId = semId;
  *out = mu;
  return 0;
}

int lockNamed(scf_os_mu* mu, long timeoutMs) {
  const unsigned int tid = currentTid();
  if (mu->owner.load(std::memory_order_relaxed) == tid) {
    // The recursion depth is mirrored in the count semaphore as well as in the record.
    if (semOp(mu->semId, kMutexSemCount, 1, 0) < 0) return SCF_OS_RC_SEM_FAILED;
    mu->count.fetch_add(1, std::memory_order_relaxed);
    return 0;
  }
  // A non-blocking try comes first; only when the lock is busy and the time-out is not 0 does a
  // waiting attempt follow. SEM_UNDO gives the lock back if the holder's process ends.
  int err = semOpTimed(mu->semId, kMutexSemLock, -1, SEM_UNDO, 0);
  if (err == EAGAIN && timeoutMs != 0) err = semOpTimed(mu->semId, kMutexSemLock, -1, SEM_UNDO, timeoutMs);
  if (err == EAGAIN) return SCF_OS_RC_MUTEX_TIMEOUT;
  if (err != 0) {
    KAV_TRACE(KAVE, "scf_os: named lock %p failed errno=%d", mu, err);
    return SCF_OS_RC_SEM_FAILED;
  }
  // Setting the count to 0 first discards any value left by a holder whose process ended while it
  // held the lock.
  setVal(mu->semId, kMutexSemCount, 0);
  semOp(mu->semId, kMutexSemCount, 1, 0);
  mu->owner.store(tid, std::memory_order_relaxed);
  mu->count.store(1, std::memory_order_relaxed);
  return 0;
}

int unlockNamed(scf_os_mu* mu) {
  const unsigned int tid = currentTid();
  if (mu->owner.load(std::memory_order_relaxed) != tid || mu->count.load(std::memory_order_relaxed) == 0) {
    KAV_TRACE(KAVE, "scf_os: named unlock %p not held by %u", mu, tid);
    return SCF_OS_RC_MUTEX_LOCK_FAILED;
  }
  // IPC_NOWAIT keeps this decrement from blocking when the count semaphore is already 0.
  semOp(mu->semId, kMutexSemCount, -1, IPC_NOWAIT);
  // fetch_sub returns the depth before the decrement, so 1 means this unlock releases the last
  // level.
  if (mu->count.fetch_sub(1, std::memory_order_relaxed) == 1) {
    mu->owner.store(0, std::memory_order_relaxed);
    // The +1 with SEM_UNDO frees the lock and cancels the undo entry made when it was taken.
    if (semOp(mu->semId, kMutexSemLock, 1, SEM_UNDO) < 0) return SCF_OS_RC_SEM_FAILED;
  }
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Mutexes

extern "C" int scf_os_mutex_create(scf_os_mu_t** mu, const char* name) {
  if (mu == nullptr) return SCF_OS_RC_INVALID;
  *mu = nullptr;
  // A null or empty name gives a local mutex that only this process can use.
  return hasName(name) ? createNamed(mu, name) : createLocal(mu);
}

extern "C" int scf_os_mutex_open(scf_os_mu_t** mu, const char* name) {
  if (mu == nullptr || !hasName(name)) return SCF_OS_RC_INVALID;
  *mu = nullptr;
  return openNamed(mu, name);
}

extern "C" int scf_os_mutex_request(scf_os_mu_t** mu, const char* name) {
  if (mu == nullptr) return SCF_OS_RC_INVALID;
  // An unnamed request is a plain create, and returns its code (0 on success) rather than
  // SCF_OS_RC_CREATED.
  if (!hasName(name)) return scf_os_mutex_create(mu, name);
  int rc = SCF_OS_RC_VANISHED;
  for (int attempt = 0; attempt < kRequestAttempts; ++attempt) {
    rc = scf_os_mutex_create(mu, name);
    // SCF_OS_RC_CREATED and SCF_OS_RC_OPENED tell the caller whether it made the set or joined an
    // existing one.
    if (rc == 0) return SCF_OS_RC_CREATED;
    if (rc != SCF_OS_RC_EXISTS) return rc;
    rc = scf_os_mutex_open(mu, name);
    if (rc == 0) return SCF_OS_RC_OPENED;
    // SCF_OS_RC_VANISHED means the set was removed between the create and the open, so another
    // round is tried.
    if (rc != SCF_OS_RC_VANISHED) return rc;
  }
  KAV_TRACE_STR(KAVE, "scf_os: mutex %s not requested rc=0x%X", name, rc);
  return rc;
}

extern "C" int scf_os_mutex_lock(scf_os_mu_t* mu, long timeoutMs) {
  if (mu == nullptr) return SCF_OS_RC_INVALID;
  return mu->local ? lockLocal(mu, timeoutMs) : lockNamed(mu, timeoutMs);
}

extern "C" int scf_os_mutex_trylock(scf_os_mu_t* mu) { return scf_os_mutex_lock(mu, 0); }

extern "C" int scf_os_mutex_unlock(scf_os_mu_t* mu) {
  if (mu == nullptr) return SCF_OS_RC_INVALID;
  return mu->local ? unlockLocal(mu) : unlockNamed(mu);
}

extern "C" int scf_os_mutex_close(scf_os_mu_t* mu) {
  if (mu == nullptr) return SCF_OS_RC_INVALID;
  const unsigned int tid = currentTid();
  // Closing a mutex that is still held is only traced; the close goes ahead.
  if (mu->count.load(std::memory_order_relaxed) != 0) {
    KAV_TRACE(KAVT, "scf_os: closing mutex %p held by %u count=%d", mu, mu->owner.load(std::memory_order_relaxed),
              mu->count.load(std::memory_order_relaxed));
  }
  if (mu->local) {
    unlinkLocal(mu);
    // Only a hold by the calling thread is released, whatever its depth, before the pthread mutex
    // is destroyed.
    if (mu->owner.load(std::memory_order_relaxed) == tid) pthread_mutex_unlock(&mu->mutex);
    pthread_mutex_destroy(&mu->mutex);
  } else {
    if (mu->owner.load(std::memory_order_relaxed) == tid) {
      // A named mutex held by the caller is freed by zeroing the count and giving the lock back
      // before this handle leaves the set.
      setVal(mu->semId, kMutexSemCount, 0);
      semOp(mu->semId, kMutexSemLock, 1, SEM_UNDO);
    }
    leaveSet(mu->semId, kMutexSemUsers);
  }
  freeRecord(mu);
  return 0;
}

extern "C" int scf_os_mutex_destroy(scf_os_mu_t* mu) {
  if (mu == nullptr) return SCF_OS_RC_INVALID;
  if (mu->local) return scf_os_mutex_close(mu);
  // Removes the set for every process, whatever the users count, so semaphore calls through other
  // handles of the set fail from then on.
  semctl(mu->semId, 0, IPC_RMID);
  freeRecord(mu);
  return 0;
}

extern "C" int scf_os_mutex_query(scf_os_mu_t* mu, int* owner, int* count) {
  if (mu == nullptr) return SCF_OS_RC_INVALID;
  if (owner != nullptr) *owner = static_cast<int>(mu->owner.load(std::memory_order_relaxed));
  if (count != nullptr) *count = mu->count.load(std::memory_order_relaxed);
  return 0;
}

extern "C" int scf_os_mutex_reference_count(scf_os_mu_t* mu, int* count) {
  if (mu == nullptr || count == nullptr) return SCF_OS_RC_INVALID;
  if (mu->local) {
    *count = 1;
    return 0;
  }
  const int users = semctl(mu->semId, kMutexSemUsers, GETVAL);
  if (users < 0) return SCF_OS_RC_SEM_FAILED;
  *count = users;
  return 0;
}

extern "C" const char* scf_os_mutex_get_name(scf_os_mu_t* mu) { return mu == nullptr ? nullptr : mu->name; }

// Lists only the local mutexes that have an owner; named mutexes are not in the list.
extern "C" void scf_os_mutex_dump(void) {
  unsigned int held = 0;
  pthread_mutex_lock(&g_localListMutex);
  for (scf_os_mu* mu = g_localList; mu != nullptr; mu = mu->next) {
    const unsigned int owner = mu->owner.load(std::memory_order_relaxed);
    if (owner == 0) continue;
    ++held;
    KAV_TRACE(KAVE, " %p,%p,%08x,%d", mu, &mu->mutex, owner, mu->count.load(std::memory_order_relaxed));
  }
  pthread_mutex_unlock(&g_localListMutex);
  KAV_TRACE(KAVE, "scf_os_mutex_dump: %u mutexes held", held);
}

// ---------------------------------------------------------------------------
// Events

namespace {

int createEvent(scf_os_event_t** out, const char* name) {
  int semId = -1;
  if (hasName(name)) {
    key_t key;
    if (keyOf(name, &key) != 0) return SCF_OS_RC_EVENT_KEY;
    const int rc = createSet(key, 2, &semId);
    if (rc != 0) return rc;
  } else {
    // IPC_PRIVATE always yields a new set that no other process can find by name, so this path
    // never returns SCF_OS_RC_EXISTS.
    semId = semget(IPC_PRIVATE, 2, IPC_CREAT | 0777);
    if (semId < 0) return errno == ENOMEM || errno == ENOSPC ? SCF_OS_RC_NO_MEMORY : SCF_OS_RC_SEM_FAILED;
  }
  // State 1 makes the new event start reset; the users +1 comes last because it marks the set
  // ready for openers.
  if (setVal(semId, kEventSemState, 1) < 0 || semOp(semId, kEventSemUsers, 1, SEM_UNDO) < 0) {
    semctl(semId, 0, IPC_RMID);
    return SCF_OS_RC_SEM_FAILED;
  }
  scf_os_event* ev = new (std::nothrow) scf_os_event;
  if (ev == nullptr) {
    semctl(semId, 0, IPC_RMID);
    return SCF_OS_RC_NO_MEMORY;
  }
  ev->semId = semId;
  ev->name = hasName(name) ? copyName(name) : nullptr;
  *out = ev;
  return 0;
}

}  // namespace

extern "C" int scf_os_event_create(scf_os_event_t** ev, const char* name) {
  if (ev == nullptr) return SCF_OS_RC_INVALID;
  *ev = nullptr;
  return createEvent(ev, name);
}

extern "C" int scf_os_event_open(scf_os_event_t** ev, const char* name) {
  if (ev == nullptr || !hasName(name)) return SCF_OS_RC_INVALID;
  *ev = nullptr;
  key_t key;
  if (keyOf(name, &key) != 0) return SCF_OS_RC_EVENT_KEY;
  int semId = -1;
  const int rc = openSet(key, 2, &semId);
  if (rc != 0) return rc;
  if (semOp(semId, kEventSemUsers, 1, SEM_UNDO) < 0) return SCF_OS_RC_VANISHED;
  scf_os_event* e = new (std::nothrow) scf_os_event;
  if (e == nullptr) {
    leaveSet(semId, kEventSemUsers);
    return SCF_OS_RC_NO_MEMORY;
  }
  e->semId = semId;
  e->name = copyName(name);
  *ev = e;
  return 0;
}

extern "C" int scf_os_event_request(scf_os_event_t** ev, const char* name) {
  if (ev == nullptr) return SCF_OS_RC_INVALID;
  if (!hasName(name)) return scf_os_event_create(ev, name);
  int rc = SCF_OS_RC_VANISHED;
  for (int attempt = 0; attempt < kRequestAttempts; ++attempt) {
    rc = scf_os_event_create(ev, name);
    if (rc == 0) return SCF_OS_RC_CREATED;
    if (rc != SCF_OS_RC_EXISTS) return rc;
    rc = scf_os_event_open(ev, name);
    if (rc == 0) return SCF_OS_RC_OPENED;
    if (rc != SCF_OS_RC_VANISHED) return rc;
  }
  return rc;
}

extern "C" int scf_os_event_post(scf_os_event_t* ev) {
  if (ev == nullptr) return SCF_OS_RC_INVALID;
  // Setting the state to 0 releases every waiter, and the event stays posted until the next reset.
  return setVal(ev->semId, kEventSemState, 0) < 0 ? SCF_OS_RC_SEM_FAILED : 0;
}

extern "C" int scf_os_event_reset(scf_os_event_t* ev) {
  if (ev == nullptr) return SCF_OS_RC_INVALID;
  return setVal(ev->semId, kEventSemState, 1) < 0 ? SCF_OS_RC_SEM_FAILED : 0;
}

extern "C" int scf_os_event_wait(scf_os_event_t* ev, long timeoutMs) {
  if (ev == nullptr) return SCF_OS_RC_INVALID;
  // A semop of 0 waits until the state is zero, that is, until the event is posted; a posted event
  // returns at once.
  const int err = semOpTimed(ev->semId, kEventSemState, 0, 0, timeoutMs);
  if (err == 0) return 0;
  // semOpTimed reports a time-out as EAGAIN.
  if (err == EAGAIN) return SCF_OS_RC_EVENT_TIMEOUT;
  KAV_TRACE(KAVE, "scf_os: event wait %p failed errno=%d", ev, err);
  return SCF_OS_RC_SEM_FAILED;
}

extern "C" int scf_os_event_close(scf_os_event_t* ev) {
  if (ev == nullptr) return SCF_OS_RC_INVALID;
  // Leaves the set as one user; the last handle to close removes it.
  leaveSet(ev->semId, kEventSemUsers);
  delete[] ev->name;
  delete ev;
  return 0;
}

extern "C" int scf_os_event_destroy(scf_os_event_t* ev) {
  if (ev == nullptr) return SCF_OS_RC_INVALID;
  // Removes the set at once, whatever the number of other handles.
  semctl(ev->semId, 0, IPC_RMID);
  delete[] ev->name;
  delete ev;
  return 0;
}

// ---------------------------------------------------------------------------
// Fast mutexes

extern "C" int scf_os_fastmutex_create(scf_os_fastmutex_t** mu) {
  if (mu == nullptr) return SCF_OS_RC_INVALID;
  // A default pthread mutex with no owner or depth tracking: unlike scf_os_mu it does not count a
  // second lock by the same thread.
  scf_os_fastmutex* m = new (std::nothrow) scf_os_fastmutex;
  if (m == nullptr) return SCF_OS_RC_NO_MEMORY;
  if (pthread_mutex_init(&m->mutex, nullptr) != 0) {
    delete m;
    return SCF_OS_RC_NO_MEMORY;
  }
  *mu = m;
  return 0;
}

extern "C" int scf_os_fastmutex_lock(scf_os_fastmutex_t* mu) {
  if (mu == nullptr) return SCF_OS_RC_INVALID;
  return pthread_mutex_lock(&mu->mutex) == 0 ? 0 : SCF_OS_RC_MUTEX_LOCK_FAILED;
}

extern "C" int scf_os_fastmutex_unlock(scf_os_fastmutex_t* mu) {
  if (mu == nullptr) return SCF_OS_RC_INVALID;
  return pthread_mutex_unlock(&mu->mutex) == 0 ? 0 : SCF_OS_RC_MUTEX_LOCK_FAILED;
}

extern "C" int scf_os_fastmutex_destroy(scf_os_fastmutex_t* mu) {
  if (mu == nullptr) return SCF_OS_RC_INVALID;
  pthread_mutex_destroy(&mu->mutex);
  delete mu;
  return 0;
}

// ---------------------------------------------------------------------------
// Threads

namespace {

void* threadMain(void* p) {
  scf_os_thread* handle = static_cast<scf_os_thread*>(p);
  // The handle itself is the first argument, so the thread function can reach its own handle.
  handle->function(handle, handle->argument);
  return nullptr;
}

}  // namespace

extern "C" int scf_os_thread_create_with_policy_and_priority(scf_os_thread_t** handle, scf_os_thread_func_t function,
                                                             void* argument, int policy, int priority) {
  if (handle == nullptr || function == nullptr) return SCF_OS_RC_INVALID;
  *handle = nullptr;
  scf_os_thread* h = new (std::nothrow) scf_os_thread;
  if (h == nullptr) return SCF_OS_RC_NO_MEMORY;
  h->function = function;
  h->argument = argument;
  h->joined = false;
  pthread_mutex_init(&h->mutex, nullptr);

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // Explicit scheduling makes the thread start with SCHED_OTHER and priority 0 rather than the
  // creator's settings; policy and priority only appear in the failure trace.
  pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
  pthread_attr_setschedpolicy(&attr, SCHED_OTHER);
  struct sched_param param;
  std::memset(&param, 0, sizeof param);
  param.sched_priority = 0;
  pthread_attr_setschedparam(&attr, &param);
  const int r = pthread_create(&h->thread, &attr, threadMain, h);
  pthread_attr_destroy(&attr);
  if (r != 0) {
    KAV_TRACE(KAVE, "scf_os: thread creation failed r=%d policy=%d priority=%d", r, policy, priority);
    pthread_mutex_destroy(&h->mutex);
    delete h;
    return SCF_OS_RC_THREAD_CREATE;
  }
  *handle = h;
  return 0;
}

// Marks the thread joined (or detached) and tells whether it already was:
// only the first caller may join or detach it.
static bool claimJoin(scf_os_thread_t* handle) {
  pthread_mutex_lock(&handle->mutex);
  const bool joined = handle->joined;
  handle->joined = true;
  pthread_mutex_unlock(&handle->mutex);
  return joined;
}

extern "C" int scf_os_thread_join(scf_os_thread_t* handle) {
  if (handle == nullptr) return SCF_OS_RC_INVALID;
  // A thread already joined or detached returns 0 at once, without waiting.
  if (claimJoin(handle)) return 0;
  const int r = pthread_join(handle->thread, nullptr);
  if (r != 0) {
    KAV_TRACE(KAVE, "scf_os: join failed r=%d", r);
    // On failure the claim is withdrawn so a later join or close can still take it.
    pthread_mutex_lock(&handle->mutex);
    handle->joined = false;
    pthread_mutex_unlock(&handle->mutex);
    return SCF_OS_RC_INVALID;
  }
  return 0;
}

extern "C" int scf_os_thread_close(scf_os_thread_t* handle) {
  if (handle == nullptr) return SCF_OS_RC_INVALID;
  // A thread not joined is detached so its resources are reclaimed when it ends; the handle is
  // freed either way.
  if (!claimJoin(handle)) pthread_detach(handle->thread);
  pthread_mutex_destroy(&handle->mutex);
  delete handle;
  return 0;
}

extern "C" int scf_os_thread_priority_of_level(int policy, int priorityLevel) {
  // Example: under Linux SCHED_FIFO the range is 1 to 99, so the default case gives (1 + 99) / 2 =
  // 50.
  const int max = sched_get_priority_max(policy);
  const int min = sched_get_priority_min(policy);
  switch (priorityLevel) {
    case SCF_OS_PRIO_MAX:
      return max;
    case SCF_OS_PRIO_MIN:
      return min;
    case SCF_OS_PRIO_75:
      return 75;
    default:
      return (min + max) / 2;
  }
}

extern "C" int scf_os_thread_set_sched_policy(scf_os_thread_t* handle, int policy) {
  if (handle == nullptr) return SCF_OS_RC_INVALID;
  int currentPolicy = 0;
  struct sched_param param;
  std::memset(&param, 0, sizeof param);
  // The current parameters are read so that only the policy changes and the priority stays as it
  // is.
  if (pthread_getschedparam(handle->thread, &currentPolicy, &param) != 0) return SCF_OS_RC_SCHED_FAILED;
  const int r = pthread_setschedparam(handle->thread, policy, &param);
  if (r != 0) {
    KAV_TRACE(KAVT, "scf_os: policy %d not applied r=%d priority=%d", policy, r, param.sched_priority);
    return SCF_OS_RC_SCHED_FAILED;
  }
  return 0;
}

extern "C" int scf_os_thread_set_sched_priority(scf_os_thread_t* handle, int priorityLevel) {
  if (handle == nullptr) return SCF_OS_RC_INVALID;
  int policy = 0;
  struct sched_param param;
  std::memset(&param, 0, sizeof param);
  if (pthread_getschedparam(handle->thread, &policy, &param) != 0) return SCF_OS_RC_SCHED_FAILED;
  const int priority = scf_os_thread_priority_of_level(policy, priorityLevel);
  // The thread keeps priority 0: the computed value is only traced.
  KAV_TRACE(KAVT, "scf_os: priority level %d is %d under policy %d", priorityLevel, priority, policy);
  param.sched_priority = 0;
  const int r = pthread_setschedparam(handle->thread, policy, &param);
  if (r != 0) {
    KAV_TRACE(KAVT, "scf_os: priority not applied r=%d policy=%d", r, policy);
    return SCF_OS_RC_SCHED_FAILED;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Ids

extern "C" unsigned int scf_os_get_tid(void) {
  static thread_local unsigned int t_tid = 0;
  // The id is cached per thread; 0 means it was not fetched yet, since gettid never returns 0.
  if (t_tid == 0) t_tid = static_cast<unsigned int>(syscall(SYS_gettid));
  return t_tid;
}

extern "C" unsigned int scf_os_get_pid(void) { return static_cast<unsigned int>(getpid()); }
