// Event framework against two baselines, and the cost of the time-out
// service and the timed executor.
//
//   events/s          one or three sender threads -> source -> callback on
//                     the dispatcher (every delivery is watched by the
//                     time-out service, as in the library)
//   latency p50/p99   send to callback, at 1 kHz and at saturation
//   baselines         (a) mutex + condition variable + deque to one consumer
//                     (b) raw eventfd wake between two threads
#include <benchmark/benchmark.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "kav/events/DioEvent.h"
#include "kav/events/EventDispatcherProvider.h"
#include "kav/events/EventRouter.h"
#include "kav/events/EventSource.h"
#include "kav/runtime/IFOSRcHighResolutionClock.h"
#include "kav/runtime/IFOSRcLocalMutex.h"
#include "kav/runtime/KavTrace.h"
#include "kav/runtime/TimedExecutor.h"
#include "kav/runtime/TimedJob.h"
#include "kav/runtime/TimeoutService.h"

namespace {

uint64_t nowNs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

void startServices() {
  static bool started = false;
  if (started) return;
  started = true;
  TimeoutService::getInstance()->init(true);
  TimedExecutor::getInstance()->init(1);
  initEventDispatcherProvider();
}

struct LatencyRecorder {
  std::vector<uint64_t> samples;
  std::atomic<uint64_t> received{0};
  void reserve(size_t n) {
    samples.clear();
    samples.reserve(n);
    received.store(0);
    if (onReset) onReset();
  }
  std::function<void()> onReset;
  // Called on the single consumer thread.
  void record(uint64_t sentNs) {
    if (sentNs != 0) samples.push_back(nowNs() - sentNs);
    received.fetch_add(1, std::memory_order_release);
  }
  void recordDelta(uint64_t ns) {
    samples.push_back(ns);
    received.fetch_add(1, std::memory_order_release);
  }
  void report(benchmark::State& state) {
    if (samples.empty()) return;
    std::sort(samples.begin(), samples.end());
    state.counters["p50_us"] = samples[samples.size() / 2] / 1000.0;
    state.counters["p99_us"] = samples[samples.size() * 99 / 100] / 1000.0;
  }
};

void waitFor(const std::atomic<uint64_t>& counter, uint64_t n) {
  while (counter.load(std::memory_order_acquire) < n) std::this_thread::yield();
}

// ---- the event framework ---------------------------------------------------

struct Consumer {
  LatencyRecorder rec;
  void requestReference() {}
  void releaseReference() {}
  void handle(const DioEvent& e) {
    rec.record(static_cast<uint64_t>(e.getP1()) | (static_cast<uint64_t>(e.getEventId()) << 32));
  }
};

struct FrameworkRig {
  EventSource<DioEvent>* source = nullptr;
  EventRouter<DioEvent> router;
  Consumer consumer;
  LatencyRecorder& rec = consumer.rec;
  FrameworkRig() {
    startServices();
    source = createEventSource<DioEvent>(250, PRIORITY_0, DEBUG_ID_NONE, 0, 4000);
    registerForEvent(source, &router, &consumer, &Consumer::handle, false);
    rec.onReset = [this] {
      sent.store(0);
      allowed.store(kInFlight);
    };
  }
  ~FrameworkRig() { deleteEventSource(source); }
  // Senders keep the ring below its capacity: in the library a full queue
  // ends the process (and each refused send dumps the whole ring to the
  // trace), so that path is not what a throughput figure should measure.
  // The delivered count is read only when the last reading runs out, not
  // before every send: it is written by the dispatcher for every event.
  static constexpr uint64_t kInFlight = 240;  // of 250
  std::atomic<uint64_t> sent{0};
  std::atomic<uint64_t> allowed{kInFlight};
  void send(uint64_t stamp) {
    // The stamp travels in the payload: high word as event id, low as p1.
    DioEvent e(static_cast<unsigned>(stamp >> 32), static_cast<unsigned>(stamp), 0, 0);
    const uint64_t n = sent.fetch_add(1, std::memory_order_relaxed);
    while (n >= allowed.load(std::memory_order_relaxed)) {
      const uint64_t limit = rec.received.load(std::memory_order_acquire) + kInFlight;
      uint64_t old = allowed.load(std::memory_order_relaxed);
      while (old < limit && !allowed.compare_exchange_weak(old, limit, std::memory_order_relaxed)) {
      }
      if (n >= limit) std::this_thread::yield();
    }
    while (source->sendAnyEvents(e, 0, false) == -3) std::this_thread::yield();
  }
};

// ---- baseline (a): mutex + condition variable + deque ---------------------

struct DequeRig {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<uint64_t> queue;
  bool stop = false;
  LatencyRecorder rec;
  std::thread consumer;
  DequeRig() {
    consumer = std::thread([this] {
      std::unique_lock<std::mutex> l(mutex);
      for (;;) {
        cv.wait(l, [this] { return stop || !queue.empty(); });
        if (queue.empty() && stop) return;
        uint64_t v = queue.front();
        queue.pop_front();
        l.unlock();
        rec.record(v);
        l.lock();
      }
    });
  }
  ~DequeRig() {
    {
      std::lock_guard<std::mutex> l(mutex);
      stop = true;
    }
    cv.notify_one();
    consumer.join();
  }
  void send(uint64_t stamp) {
    {
      std::lock_guard<std::mutex> l(mutex);
      queue.push_back(stamp);
    }
    cv.notify_one();
  }
};

// ---- baseline (b): raw eventfd wake between two threads -------------------

struct EventfdRig {
  int fd = eventfd(0, 0);
  std::atomic<uint64_t> stamp{0};
  std::atomic<bool> stop{false};
  LatencyRecorder rec;
  std::thread consumer;
  EventfdRig() {
    consumer = std::thread([this] {
      for (;;) {
        uint64_t n = 0;
        if (read(fd, &n, sizeof n) != sizeof n) return;
        if (stop.load()) return;
        // Wakes coalesce: one wake may stand for several writes.
        for (uint64_t i = 0; i < n; ++i) rec.record(i == 0 ? stamp.load() : 0);
      }
    });
  }
  ~EventfdRig() {
    stop.store(true);
    uint64_t one = 1;
    ssize_t w = write(fd, &one, sizeof one);
    (void)w;
    consumer.join();
    close(fd);
  }
  void send(uint64_t s) {
    stamp.store(s);
    uint64_t one = 1;
    ssize_t w = write(fd, &one, sizeof one);
    (void)w;
  }
};

// ---- throughput -------------------------------------------------------------

constexpr uint64_t kBatch = 20000;

template <class Rig>
void throughput(benchmark::State& state) {
  Rig rig;
  const int senders = static_cast<int>(state.range(0));
  uint64_t total = 0;
  for (auto _ : state) {
    rig.rec.reserve(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < senders; ++t)
      threads.emplace_back([&] {
        for (uint64_t i = 0; i < kBatch / senders; ++i) rig.send(0);
      });
    for (auto& th : threads) th.join();
    waitFor(rig.rec.received, (kBatch / senders) * senders);
    total += (kBatch / senders) * senders;
  }
  state.SetItemsProcessed(static_cast<int64_t>(total));
}

void BM_Framework_Throughput(benchmark::State& s) { throughput<FrameworkRig>(s); }
void BM_MutexCondvarDeque_Throughput(benchmark::State& s) { throughput<DequeRig>(s); }
BENCHMARK(BM_Framework_Throughput)->Arg(1)->Arg(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MutexCondvarDeque_Throughput)->Arg(1)->Arg(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// The delivery work alone: a source without queue delivers in the sender's
// thread (time-out watch, registry walk, router, callback), no hand-off.
void BM_Framework_DeliverInline(benchmark::State& state) {
  startServices();
  EventSource<DioEvent>* source = createEventSource<DioEvent>(0, PRIORITY_0, DEBUG_ID_NONE, 0, 4000);
  EventRouter<DioEvent> router;
  Consumer consumer;
  registerForEvent(source, &router, &consumer, &Consumer::handle, false);
  DioEvent e(0, 0, 0, 0);
  for (auto _ : state) source->sendAnyEvents(e, 0, false);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  router.deregisterFromEvent(0);
  deleteEventSource(source);
}
BENCHMARK(BM_Framework_DeliverInline);

// eventfd: wakes per second in ping-pong (one write, wait until consumed).
void BM_Eventfd_PingPong(benchmark::State& state) {
  EventfdRig rig;
  uint64_t n = 0;
  for (auto _ : state) {
    rig.send(0);
    ++n;
    waitFor(rig.rec.received, n);
  }
  state.SetItemsProcessed(static_cast<int64_t>(n));
}
BENCHMARK(BM_Eventfd_PingPong)->UseRealTime();

// ---- latency ----------------------------------------------------------------

// range(0): 0 = saturation, else events per second.
template <class Rig>
void latency(benchmark::State& state) {
  Rig rig;
  const int64_t rate = state.range(0);
  const uint64_t events = rate == 0 ? 20000 : 500;
  for (auto _ : state) {
    rig.rec.reserve(events);
    uint64_t next = nowNs();
    for (uint64_t i = 0; i < events; ++i) {
      if (rate != 0) {
        next += 1000000000ull / static_cast<uint64_t>(rate);
        while (nowNs() < next) std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
      rig.send(nowNs());
    }
    waitFor(rig.rec.received, events);
  }
  rig.rec.report(state);
  state.SetItemsProcessed(static_cast<int64_t>(events * state.iterations()));
}

void BM_Framework_Latency(benchmark::State& s) { latency<FrameworkRig>(s); }
void BM_MutexCondvarDeque_Latency(benchmark::State& s) { latency<DequeRig>(s); }
void BM_Eventfd_Latency(benchmark::State& s) { latency<EventfdRig>(s); }
BENCHMARK(BM_Framework_Latency)->Arg(1000)->Arg(0)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MutexCondvarDeque_Latency)->Arg(1000)->Arg(0)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Eventfd_Latency)->Arg(1000)->Arg(0)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// ---- time-out service and timed executor ----------------------------------

void BM_TimeoutService_RegisterChangeDelete(benchmark::State& state) {
  startServices();
  TimeoutService* service = TimeoutService::getInstance();
  TimeoutServiceRegistrationToken token("bench");
  for (auto _ : state) {
    unsigned id = service->registerTimeout(&token, 0, 4000);
    service->changeRegistration(id, 0, 4000);
    service->deleteRegistration(id);
  }
}
BENCHMARK(BM_TimeoutService_RegisterChangeDelete);

// The single steps a delivery repeats, one thread, nothing contended: a read
// of the clock the time-out service and the trace stamps use, a lock pair of
// a local mutex of the OS layer (delivery lock, time-out service, router and
// registry locks), and one trace record like the time-out service's.
void BM_Step_ClockRead(benchmark::State& state) {
  IFOSRcHighResolutionClock clock;
  for (auto _ : state) benchmark::DoNotOptimize(clock.getElapsedMilliSeconds());
}
BENCHMARK(BM_Step_ClockRead);

void BM_Step_LocalMutexPair(benchmark::State& state) {
  IFOSRcLocalMutex mutex;
  for (auto _ : state) {
    mutex.mutexRequest(-1);
    mutex.mutexRelease();
  }
}
BENCHMARK(BM_Step_LocalMutexPair);

void BM_Step_TraceRecord(benchmark::State& state) {
  unsigned id = 0;
  for (auto _ : state) KAV_TRACE(KAVT, "bench trace record %u,%u,%u", ++id, 0u, 4000u);
}
BENCHMARK(BM_Step_TraceRecord);

struct FlagJob : TimedJob {
  std::atomic<uint64_t>& done;
  explicit FlagJob(std::atomic<uint64_t>& d) : done(d) {}
  void execute() override { done.fetch_add(1, std::memory_order_release); }
};

void BM_TimedExecutor_InsertToExecute(benchmark::State& state) {
  startServices();
  std::atomic<uint64_t> done{0};
  uint64_t n = 0;
  for (auto _ : state) {
    TimedExecutor::getInstance()->insertJob(new FlagJob(done), 0, 0, 0);
    waitFor(done, ++n);
  }
}
BENCHMARK(BM_TimedExecutor_InsertToExecute)->UseRealTime();

// A job that notes when it ran against when it was due: `sentNs` is taken
// just before insertJob, so the job is due no earlier than sentNs + delay.
struct StampJob : TimedJob {
  LatencyRecorder& rec;
  std::atomic<uint64_t>& early;
  uint64_t dueNs;
  StampJob(LatencyRecorder& r, std::atomic<uint64_t>& e, uint64_t due) : rec(r), early(e), dueNs(due) {}
  void execute() override {
    const uint64_t now = nowNs();
    if (now < dueNs) early.fetch_add(1, std::memory_order_relaxed);
    // Lateness after the due time (0 for an early run, counted above).
    rec.recordDelta(now >= dueNs ? now - dueNs : 0);
  }
};

// range(0): the delay in ms (0: due at once). One job at a time, 500 jobs
// (200 with a delay): p50/p99 of the time from the due time (insertion +
// delay) to the job's execute(), and the number of jobs that ran early.
void BM_TimedExecutor_Lateness(benchmark::State& state) {
  startServices();
  const unsigned delayMs = static_cast<unsigned>(state.range(0));
  const uint64_t jobs = delayMs == 0 ? 500 : 200;
  LatencyRecorder rec;
  std::atomic<uint64_t> early{0};
  for (auto _ : state) {
    rec.reserve(jobs);
    for (uint64_t i = 0; i < jobs; ++i) {
      // Spread the insertions over the millisecond.
      std::this_thread::sleep_for(std::chrono::microseconds(100 + (i * 137) % 900));
      const uint64_t sent = nowNs();
      TimedExecutor::getInstance()->insertJob(new StampJob(rec, early, sent + delayMs * 1000000ull), delayMs, 0, 0);
      // Sleeping, not spinning: the job thread gets the cores.
      while (rec.received.load(std::memory_order_acquire) < i + 1)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  }
  rec.report(state);
  state.counters["early"] = static_cast<double>(early.load());
}
BENCHMARK(BM_TimedExecutor_Lateness)->Arg(0)->Arg(1)->Arg(5)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
