// MemPool hands out exactly the blocks of the plain first-fit walk: chunks
// from the newest to the oldest, each chunk's free list in address order,
// the first block that holds the request; cut from its end unless the rest
// would be smaller than a free block. The model below is that walk written
// out directly; random allocate/free traces are replayed on both and every
// address the pool hands out must be the model's offset in the model's chunk.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <random>
#include <vector>

#include "kav/runtime/MemPool.h"

namespace {

// The straightforward first-fit pool: free blocks of each chunk in a map
// from offset to size (address order), chunks newest first.
class ModelPool {
 public:
  struct Block {
    size_t chunk;  // creation number of the chunk (0 = first)
    uint32_t offset;  // offset of the address handed out in the data area
  };

  ModelPool(uint32_t dataSize, bool growable) : m_dataSize(dataSize), m_growable(growable) { addChunk(); }

  // False when the pool would end the process (full and not growable).
  bool allocate(unsigned int size, Block& out) {
    const uint32_t need = MemPool::blockSizeFor(size);
    for (size_t i = m_chunks.size(); i-- > 0;)
      if (allocateIn(i, need, out)) return true;
    if (!m_growable) return false;
    addChunk();
    return allocateIn(m_chunks.size() - 1, need, out);
  }

  void release(const Block& b, uint32_t blockSize) {
    auto& fl = m_chunks[b.chunk];
    uint32_t off = b.offset - MemPool::kSizeWord;
    uint32_t size = blockSize;
    auto next = fl.lower_bound(off);
    if (next != fl.begin()) {
      auto prev = std::prev(next);
      if (prev->first + prev->second == off) {
        off = prev->first;
        size += prev->second;
        fl.erase(prev);
      }
    }
    if (next != fl.end() && off + size == next->first) {
      size += next->second;
      fl.erase(next);
    }
    fl[off] = size;
  }

  size_t chunkCount() const { return m_chunks.size(); }
  uint32_t freeBytes() const {
    uint32_t n = 0;
    for (const auto& fl : m_chunks)
      for (const auto& b : fl) n += b.second;
    return n;
  }
  unsigned int freeBlocks() const {
    unsigned int n = 0;
    for (const auto& fl : m_chunks) n += static_cast<unsigned int>(fl.size());
    return n;
  }

 private:
  void addChunk() { m_chunks.push_back({{0u, m_dataSize}}); }

  bool allocateIn(size_t chunk, uint32_t need, Block& out) {
    auto& fl = m_chunks[chunk];
    for (auto it = fl.begin(); it != fl.end(); ++it) {
      const uint32_t off = it->first;
      const uint32_t size = it->second;
      if (size < need) continue;
      out.chunk = chunk;
      if (size < need + MemPool::kMinFreeBlock) {
        fl.erase(it);
        out.offset = off + MemPool::kSizeWord;
      } else {
        it->second = size - need;
        out.offset = off + (size - need) + MemPool::kSizeWord;
      }
      return true;
    }
    return false;
  }

  uint32_t m_dataSize;
  bool m_growable;
  std::vector<std::map<uint32_t, uint32_t>> m_chunks;
};

enum class Sizes { Small, Mixed, WithLarge };
enum class Order { Random, Lifo, Fifo };

struct Trace {
  const char* name;
  unsigned int chunkKB;
  bool growable;
  Sizes sizes;
  Order order;
  size_t maxLive;  // allocations stop being preferred above this many live blocks
  int steps;
};

void PrintTo(const Trace& t, std::ostream* os) { *os << t.name; }

unsigned int drawSize(std::mt19937& rng, Sizes sizes, uint32_t dataSize) {
  switch (sizes) {
    case Sizes::Small:
      return 1 + rng() % 64;
    case Sizes::Mixed:
      return 1 + rng() % 512;
    case Sizes::WithLarge:
      if (rng() % 16 == 0) return 1 + rng() % (dataSize - MemPool::kSizeWord);  // up to a whole chunk
      return 1 + rng() % 300;
  }
  return 1;
}

class MemPoolFirstFit : public ::testing::TestWithParam<Trace> {};

TEST_P(MemPoolFirstFit, HandsOutTheBlocksOfTheFirstFitWalk) {
  const Trace& t = GetParam();
  for (unsigned int seed : {1u, 2u, 3u, 4u, 5u}) {
    SCOPED_TRACE(seed);
    MemPool pool(t.chunkKB, t.growable);
    ModelPool model(pool.getChunkDataSize(), t.growable);
    // Data area start of each chunk, learnt from the first address handed
    // out in it.
    std::vector<uint8_t*> bases;
    struct Live {
      void* p;
      ModelPool::Block b;
    };
    std::vector<Live> live;
    std::mt19937 rng(seed);

    auto expectedAddress = [&](const ModelPool::Block& b, void* got) -> uint8_t* {
      while (bases.size() <= b.chunk) bases.push_back(nullptr);
      if (bases[b.chunk] == nullptr) bases[b.chunk] = static_cast<uint8_t*>(got) - b.offset;
      return bases[b.chunk] + b.offset;
    };

    for (int step = 0; step < t.steps; ++step) {
      const bool alloc = live.empty() || (live.size() < t.maxLive ? rng() % 3 != 0 : rng() % 3 == 0);
      if (alloc) {
        const unsigned int size = drawSize(rng, t.sizes, pool.getChunkDataSize());
        ModelPool::Block b{};
        if (!model.allocate(size, b)) continue;  // the pool would end the process
        void* p = pool.allocate(size);
        ASSERT_NE(p, nullptr) << "step " << step << " size " << size;
        ASSERT_EQ(static_cast<uint8_t*>(p), expectedAddress(b, p))
            << "step " << step << " size " << size << " chunk " << b.chunk << " offset " << b.offset;
        ASSERT_EQ(MemPool::getBlockSize(p), MemPool::blockSizeFor(size));
        live.push_back({p, b});
      } else {
        size_t i = 0;
        switch (t.order) {
          case Order::Random:
            i = rng() % live.size();
            break;
          case Order::Lifo:
            i = live.size() - 1 - (rng() % 4 == 0 ? rng() % live.size() : 0);
            break;
          case Order::Fifo:
            i = rng() % 4 == 0 ? rng() % live.size() : 0;
            break;
        }
        model.release(live[i].b, MemPool::getBlockSize(live[i].p));
        pool.deallocate(live[i].p);
        live.erase(live.begin() + static_cast<long>(i));
      }
      if (step % 97 == 0) {
        ASSERT_TRUE(pool.consistencyCheck()) << "step " << step;
        ASSERT_EQ(pool.getChunkCount(), model.chunkCount()) << "step " << step;
        ASSERT_EQ(pool.getFreeBytes(), model.freeBytes()) << "step " << step;
        ASSERT_EQ(pool.getFreeBlockCount(), model.freeBlocks()) << "step " << step;
      }
    }
    for (const Live& l : live) {
      model.release(l.b, MemPool::getBlockSize(l.p));
      pool.deallocate(l.p);
    }
    EXPECT_TRUE(pool.consistencyCheck());
    EXPECT_EQ(pool.getChunkCount(), model.chunkCount());
    EXPECT_EQ(pool.getFreeBytes(), model.freeBytes());
    EXPECT_EQ(pool.getFreeBlockCount(), pool.getChunkCount());
  }
}

const Trace kTraces[] = {
    {"SmallRandomGrowing", 1, true, Sizes::Small, Order::Random, 400, 6000},
    {"MixedRandomGrowing", 30, true, Sizes::Mixed, Order::Random, 1500, 8000},
    {"MixedLifoGrowing", 4, true, Sizes::Mixed, Order::Lifo, 300, 6000},
    {"MixedFifoGrowing", 4, true, Sizes::Mixed, Order::Fifo, 300, 6000},
    {"LargeRequestsGrowing", 2, true, Sizes::WithLarge, Order::Random, 100, 6000},
    // 2048 regions per chunk: three levels of the region tree.
    {"MixedRandomLargeChunks", 256, true, Sizes::Mixed, Order::Random, 3000, 9000},
    {"SmallRandomFixedNearlyFull", 2, false, Sizes::Small, Order::Random, 1000, 6000},
    {"MixedRandomFixedNearlyFull", 20, false, Sizes::Mixed, Order::Random, 200, 6000},
};

INSTANTIATE_TEST_SUITE_P(Traces, MemPoolFirstFit, ::testing::ValuesIn(kTraces),
                         [](const ::testing::TestParamInfo<Trace>& i) { return std::string(i.param.name); });

}  // namespace
