#include "kav/runtime/MemPool.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "kav/runtime/KavTrace.h"
#include "perc_abend.h"

namespace {

constexpr uint32_t kAbendReason = 0xF0D1;

[[noreturn]] void poolAbend(const char* text) { percAbend(kAbendReason, nullptr, 0, 0, 0, 0, text, 11, 0); }

// Offset of the data area inside a chunk block: behind the header, placed so
// that the address behind the first size word is granule-aligned.
constexpr uint32_t dataOffset(uint32_t header) {
  uint32_t off = header + 4;
  while ((off + MemPool::kSizeWord) % MemPool::kGranule != 0) ++off;
  return off;
}

// RAII holder of the pool mutex.
class PoolLock {
 public:
  explicit PoolLock(IFOSRcFastMutex& m) : m_mutex(m) { m_mutex.mutexRequest(); }
  ~PoolLock() { m_mutex.mutexRelease(); }
  PoolLock(const PoolLock&) = delete;
  PoolLock& operator=(const PoolLock&) = delete;

 private:
  IFOSRcFastMutex& m_mutex;
};

}  // namespace

MemPool::MemPool(unsigned int chunkKB, bool growable)
    : m_pFirstChunk(nullptr),
      m_chunkKB(chunkKB),
      m_growable(growable),
      m_regionLeaves(1),
      m_chunkCount(0),
      m_chunkCapacity(0),
      m_byAge(nullptr),
      m_byAddress(nullptr),
      m_chunkLargest(nullptr) {
  if (chunkKB == 0 || chunkKB > 4096) {
    KAV_TRACE(KAVE, "MemPool: bad chunk size %u", chunkKB);
    poolAbend("MemPool: bad chunk size");
  }
  while (m_regionLeaves < regionCount()) m_regionLeaves <<= 1;
  m_pFirstChunk = createChunk();
  if (m_pFirstChunk == nullptr) {
    KAV_TRACE(KAVE, " %lu,%p", static_cast<unsigned long>(chunkKB), this);
    poolAbend("MemPool: first chunk");
  }
  KAV_TRACE(KAVT, "MemPool created chunkKB=%u growable=%u", chunkKB, growable ? 1u : 0u);
}

MemPool::~MemPool() {
  MemChunk* c = m_pFirstChunk;
  while (c != nullptr) {
    MemChunk* next = c->next;
    std::free(c);
    c = next;
  }
  m_pFirstChunk = nullptr;
  std::free(m_byAge);
  std::free(m_byAddress);
  std::free(m_chunkLargest);
}

uint32_t MemPool::blockSizeFor(unsigned int size) {
  uint32_t need = static_cast<uint32_t>(size) + kSizeWord;
  return (need + kGranule - 1) & ~(kGranule - 1);
}

uint32_t MemPool::getBlockSize(const void* p) {
  return *reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(p) - kSizeWord);
}

MemPool::MemChunk* MemPool::createChunk() {
  // Room for one more chunk in the tables over the chunks.
  if (m_chunkCount == m_chunkCapacity) {
    const uint32_t capacity = m_chunkCapacity == 0 ? 4 : m_chunkCapacity * 2;
    auto** byAge = static_cast<MemChunk**>(std::realloc(m_byAge, capacity * sizeof(MemChunk*)));
    if (byAge == nullptr) return nullptr;
    m_byAge = byAge;
    auto** byAddress = static_cast<MemChunk**>(std::realloc(m_byAddress, capacity * sizeof(MemChunk*)));
    if (byAddress == nullptr) return nullptr;
    m_byAddress = byAddress;
    auto* tree = static_cast<uint32_t*>(std::malloc(2u * capacity * sizeof(uint32_t)));
    if (tree == nullptr) return nullptr;
    for (uint32_t i = 0; i < capacity; ++i) tree[capacity + i] = i < m_chunkCount ? m_byAge[i]->largest[1] : 0;
    for (uint32_t i = capacity; --i > 0;) tree[i] = std::max(tree[2 * i], tree[2 * i + 1]);
    std::free(m_chunkLargest);
    m_chunkLargest = tree;
    m_chunkCapacity = capacity;
  }

  const uint32_t dataSize = getChunkDataSize();
  const uint32_t off = dataOffset(static_cast<uint32_t>(sizeof(MemChunk)));
  const size_t total = static_cast<size_t>(off) + dataSize + static_cast<size_t>(regionCount()) * 4u +
                       static_cast<size_t>(m_regionLeaves) * 8u + 8u + static_cast<size_t>(bitmapWords()) * 8u;
  void* raw = std::malloc(total);
  if (raw == nullptr) return nullptr;
  MemChunk* c = static_cast<MemChunk*>(raw);
  c->next = nullptr;
  c->dataStart = static_cast<uint8_t*>(raw) + off;
  c->index = reinterpret_cast<uint32_t*>(c->dataStart + dataSize);
  c->largest = c->index + regionCount();
  const uintptr_t bitmap = reinterpret_cast<uintptr_t>(c->largest + 2 * m_regionLeaves);
  c->occupied = reinterpret_cast<uint64_t*>((bitmap + 7u) & ~static_cast<uintptr_t>(7u));
  for (uint32_t w = 0; w < bitmapWords(); ++w) c->occupied[w] = 0;
  for (uint32_t r = 0; r < regionCount(); ++r) c->index[r] = kNone;
  // One free block covering the whole data area.
  c->freeHead = 0;
  sizeAt(c, 0) = dataSize;
  nextAt(c, 0) = kNone;
  setIndex(c, 0, 0);
  for (uint32_t i = 1; i < 2 * m_regionLeaves; ++i) c->largest[i] = 0;
  for (uint32_t i = m_regionLeaves; i != 0; i >>= 1) c->largest[i] = dataSize;

  c->age = m_chunkCount;
  m_byAge[m_chunkCount] = c;
  uint32_t pos = m_chunkCount;
  while (pos > 0 && m_byAddress[pos - 1]->dataStart > c->dataStart) {
    m_byAddress[pos] = m_byAddress[pos - 1];
    --pos;
  }
  m_byAddress[pos] = c;
  ++m_chunkCount;
  for (uint32_t i = m_chunkCapacity + c->age; i != 0 && m_chunkLargest[i] < dataSize; i >>= 1)
    m_chunkLargest[i] = dataSize;
  return c;
}

void MemPool::grow() {
  MemChunk* c = createChunk();
  if (c == nullptr) {
    KAV_TRACE(KAVE, "MemPool: no memory for a new chunk of %u KB", m_chunkKB);
    poolAbend("MemPool: grow");
  }
  c->next = m_pFirstChunk;
  m_pFirstChunk = c;
  KAV_TRACE(KAVT, "MemPool grown chunkKB=%u", m_chunkKB);
}

void MemPool::setIndex(MemChunk* c, uint32_t r, uint32_t off) {
  c->index[r] = off;
  const uint64_t bit = uint64_t{1} << (r & 63u);
  if (off == kNone)
    c->occupied[r >> 6] &= ~bit;
  else
    c->occupied[r >> 6] |= bit;
}

void MemPool::indexRemove(MemChunk* c, uint32_t off, uint32_t following) {
  uint32_t r = region(off);
  if (c->index[r] != off) return;
  setIndex(c, r, (following != kNone && region(following) == r) ? following : kNone);
}

void MemPool::raise(MemChunk* c, uint32_t r, uint32_t size) {
  uint32_t* t = c->largest;
  uint32_t i = m_regionLeaves + r;
  for (; i != 0 && t[i] < size; i >>= 1) t[i] = size;
  if (i != 0) return;  // the root held it already
  for (i = m_chunkCapacity + c->age; i != 0 && m_chunkLargest[i] < size; i >>= 1) m_chunkLargest[i] = size;
}

void MemPool::tighten(MemChunk* c, uint32_t r) {
  uint32_t largest = 0;
  for (uint32_t cur = c->index[r]; cur != kNone && region(cur) == r; cur = nextAt(c, cur))
    largest = std::max(largest, sizeAt(c, cur));
  uint32_t* t = c->largest;
  uint32_t i = m_regionLeaves + r;
  t[i] = largest;
  for (i >>= 1; i != 0; i >>= 1) t[i] = std::max(t[2 * i], t[2 * i + 1]);
}

void MemPool::tightenChunk(const MemChunk* c) {
  uint32_t* t = m_chunkLargest;
  uint32_t i = m_chunkCapacity + c->age;
  t[i] = c->largest[1];
  for (i >>= 1; i != 0; i >>= 1) t[i] = std::max(t[2 * i], t[2 * i + 1]);
}

uint32_t MemPool::predecessor(const MemChunk* c, uint32_t off) const {
  const uint32_t r = region(off);
  uint32_t prev = c->index[r];
  if (prev == kNone || prev >= off) {
    // The last region before the block's that has a free block.
    uint32_t w = r >> 6;
    uint64_t bits = c->occupied[w] & ((uint64_t{1} << (r & 63u)) - 1u);
    while (bits == 0) {
      if (w == 0) return kNone;
      bits = c->occupied[--w];
    }
    prev = c->index[w * 64u + 63u - static_cast<uint32_t>(__builtin_clzll(bits))];
  }
  for (uint32_t next = nextAt(c, prev); next != kNone && next < off; next = nextAt(c, prev)) prev = next;
  return prev;
}

void* MemPool::allocateInChunk(MemChunk* c, uint32_t need) {
  uint32_t cur = c->freeHead;
  uint32_t prev = kNone;
  if (cur == kNone || sizeAt(c, cur) < need) {
    // The first free block that holds the request is in the leftmost region
    // whose bound does; a region that does not hold it after all gets its
    // exact bound and the search goes on.
    uint32_t* t = c->largest;
    for (;;) {
      if (t[1] < need) return nullptr;
      uint32_t i = 1;
      while (i < m_regionLeaves) i = t[2 * i] >= need ? 2 * i : 2 * i + 1;
      const uint32_t r = i - m_regionLeaves;
      prev = kNone;
      cur = c->index[r];
      while (cur != kNone && region(cur) == r && sizeAt(c, cur) < need) {
        prev = cur;
        cur = nextAt(c, cur);
      }
      if (cur != kNone && region(cur) == r) break;
      tighten(c, r);
    }
    if (prev == kNone) prev = predecessor(c, cur);
  }
  const uint32_t size = sizeAt(c, cur);
  if (size < need + kMinFreeBlock) {
    // Too small to leave a free block behind: hand out the whole block.
    const uint32_t following = nextAt(c, cur);
    if (prev == kNone)
      c->freeHead = following;
    else
      nextAt(c, prev) = following;
    indexRemove(c, cur, following);
    // The size word already holds the whole block size.
    return c->dataStart + cur + kSizeWord;
  }
  // Cut the allocation from the end; the free block keeps its start.
  const uint32_t rest = size - need;
  sizeAt(c, cur) = rest;
  const uint32_t blk = cur + rest;
  sizeAt(c, blk) = need;
  return c->dataStart + blk + kSizeWord;
}

void* MemPool::allocate(unsigned int size) {
  if (size == 0 || static_cast<uint64_t>(size) + kSizeWord > getChunkDataSize()) {
    KAV_TRACE(KAVE, " %d,%d", size, getChunkDataSize());
    return nullptr;
  }
  const uint32_t need = blockSizeFor(size);
  PoolLock lock(m_mutex);
  // The newest chunk first; then the newest chunk whose bound holds the
  // request (the rightmost such leaf of the tree over the chunks), each one
  // that does not hold it after all getting its exact bound.
  MemChunk* c = m_pFirstChunk;
  if (c->largest[1] >= need) {
    void* p = allocateInChunk(c, need);
    if (p != nullptr) return p;
    tightenChunk(c);
  }
  const uint32_t* t = m_chunkLargest;
  while (t[1] >= need) {
    uint32_t i = 1;
    while (i < m_chunkCapacity) i = t[2 * i + 1] >= need ? 2 * i + 1 : 2 * i;
    c = m_byAge[i - m_chunkCapacity];
    void* p = allocateInChunk(c, need);
    if (p != nullptr) return p;
    tightenChunk(c);
  }
  if (m_growable) {
    grow();
    void* p = allocateInChunk(m_pFirstChunk, need);
    if (p != nullptr) return p;
  }
  KAV_TRACE(KAVE, "MemPool exhausted size=%u chunkKB=%u growable=%u", size, m_chunkKB, m_growable ? 1u : 0u);
  poolAbend("MemPool: out of memory");
}

MemPool::MemChunk* MemPool::findChunk(const void* p) const {
  // The last chunk by address whose data area starts at or before p.
  const uint8_t* q = static_cast<const uint8_t*>(p);
  uint32_t lo = 0;
  uint32_t hi = m_chunkCount;
  while (lo < hi) {
    const uint32_t mid = (lo + hi) / 2;
    if (m_byAddress[mid]->dataStart <= q)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo == 0) return nullptr;
  MemChunk* c = m_byAddress[lo - 1];
  return q < c->dataStart + getChunkDataSize() ? c : nullptr;
}

void MemPool::deallocate(void* p) {
  if (p == nullptr) return;
  PoolLock lock(m_mutex);
  MemChunk* c = findChunk(p);
  uint8_t* q = static_cast<uint8_t*>(p);
  if (c == nullptr || q < c->dataStart + kSizeWord) {
    KAV_TRACE(KAVE, " %p", p);
    poolAbend("MemPool: pointer not in pool");
  }
  deallocateInChunk(c, q - kSizeWord);
}

void MemPool::deallocateInChunk(MemChunk* c, uint8_t* block) {
  const uint32_t dataSize = getChunkDataSize();
  const uint32_t off = static_cast<uint32_t>(block - c->dataStart);
  const uint32_t size = sizeAt(c, off);
  if (off % kGranule != 0 || size < kMinFreeBlock || size % kGranule != 0 ||
      static_cast<uint64_t>(off) + size > dataSize) {
    KAV_TRACE(KAVE, "MemPool: bad block off=%u size=%u", off, size);
    poolAbend("MemPool: inconsistent free");
  }

  // The predecessor: the last free block that starts before the block.
  const uint32_t prev = predecessor(c, off);
  const uint32_t next = prev == kNone ? c->freeHead : nextAt(c, prev);

  if ((prev != kNone && prev + sizeAt(c, prev) > off) || (next != kNone && off + size > next)) {
    KAV_TRACE(KAVE, "MemPool: freed block overlaps a free block off=%u size=%u prev=%u next=%u", off, size, prev,
              next);
    poolAbend("MemPool: inconsistent free");
  }

  uint32_t cur;
  if (prev != kNone && prev + sizeAt(c, prev) == off) {
    // Merge into the block before; its start and index entry stay.
    sizeAt(c, prev) += size;
    cur = prev;
  } else {
    nextAt(c, off) = next;
    if (prev == kNone)
      c->freeHead = off;
    else
      nextAt(c, prev) = off;
    uint32_t r = region(off);
    if (c->index[r] == kNone || c->index[r] > off) setIndex(c, r, off);
    cur = off;
  }
  if (next != kNone && cur + sizeAt(c, cur) == next) {
    // Merge the block behind.
    uint32_t following = nextAt(c, next);
    sizeAt(c, cur) += sizeAt(c, next);
    nextAt(c, cur) = following;
    indexRemove(c, next, following);
  }
  raise(c, region(cur), sizeAt(c, cur));
}

bool MemPool::checkChunk(const MemChunk* c) const {
  const uint32_t dataSize = getChunkDataSize();
  // Free list: ascending, not adjacent, sane sizes; and the index entries.
  uint32_t expectFirst = kNone;
  uint32_t expectRegion = kNone;
  uint32_t prevEnd = 0;
  bool first = true;
  uint32_t indexSeen = 0;
  for (uint32_t cur = c->freeHead; cur != kNone; cur = nextAt(c, cur)) {
    if (cur >= dataSize || cur % kGranule != 0) return false;
    uint32_t size = sizeAt(c, cur);
    if (size < kMinFreeBlock || size % kGranule != 0 || static_cast<uint64_t>(cur) + size > dataSize) return false;
    if (!first && cur <= prevEnd) return false;  // out of order, overlapping or not merged
    uint32_t r = region(cur);
    if (r != expectRegion) {
      expectRegion = r;
      expectFirst = cur;
      if (c->index[r] != expectFirst) return false;
      ++indexSeen;
    }
    prevEnd = cur + size;
    first = false;
  }
  uint32_t indexUsed = 0;
  for (uint32_t r = 0; r < regionCount(); ++r)
    if (c->index[r] != kNone) ++indexUsed;
  if (indexUsed != indexSeen) return false;

  // The largest-block tree bounds the free blocks, and the region bitmap
  // matches the index.
  const uint32_t* t = c->largest;
  for (uint32_t r = 0; r < regionCount(); ++r) {
    for (uint32_t cur = c->index[r]; cur != kNone && region(cur) == r; cur = nextAt(c, cur))
      if (t[m_regionLeaves + r] < sizeAt(c, cur)) return false;
    if (((c->occupied[r >> 6] >> (r & 63u)) & 1u) != (c->index[r] != kNone ? 1u : 0u)) return false;
  }
  for (uint32_t i = 1; i < m_regionLeaves; ++i)
    if (t[i] < std::max(t[2 * i], t[2 * i + 1])) return false;

  // Every block, free or allocated, starts with its size: they must tile the
  // data area exactly.
  uint32_t off = 0;
  while (off < dataSize) {
    uint32_t size = sizeAt(c, off);
    if (size < kMinFreeBlock || size % kGranule != 0 || static_cast<uint64_t>(off) + size > dataSize) return false;
    off += size;
  }
  return off == dataSize;
}

bool MemPool::checkTrees() const {
  // The chunk tables: every chunk once by age and once by address, and the
  // tree over the chunks built from their roots.
  unsigned int n = 0;
  for (MemChunk* c = m_pFirstChunk; c != nullptr; c = c->next, ++n)
    if (c->age >= m_chunkCount || m_byAge[c->age] != c || c->age != m_chunkCount - 1 - n) return false;
  if (n != m_chunkCount) return false;
  for (uint32_t i = 1; i < m_chunkCount; ++i)
    if (m_byAddress[i - 1]->dataStart >= m_byAddress[i]->dataStart) return false;
  for (uint32_t i = 0; i < m_chunkCount; ++i)
    if (findChunk(m_byAge[i]->dataStart) != m_byAge[i]) return false;
  const uint32_t* t = m_chunkLargest;
  for (uint32_t i = 0; i < m_chunkCount; ++i)
    if (t[m_chunkCapacity + i] < m_byAge[i]->largest[1]) return false;
  for (uint32_t i = 1; i < m_chunkCapacity; ++i)
    if (t[i] < std::max(t[2 * i], t[2 * i + 1])) return false;
  return true;
}

bool MemPool::consistencyCheck() {
  PoolLock lock(m_mutex);
  unsigned int n = 0;
  for (MemChunk* c = m_pFirstChunk; c != nullptr; c = c->next, ++n) {
    if (!checkChunk(c)) {
      KAV_TRACE(KAVE, "MemPool: chunk %u at %p inconsistent", n, c);
      return false;
    }
  }
  if (!checkTrees()) {
    KAV_TRACE(KAVE, "MemPool: chunk tables inconsistent");
    return false;
  }
  return true;
}

unsigned int MemPool::getChunkCount() {
  PoolLock lock(m_mutex);
  unsigned int n = 0;
  for (MemChunk* c = m_pFirstChunk; c != nullptr; c = c->next) ++n;
  return n;
}

uint32_t MemPool::getFreeBytes() {
  PoolLock lock(m_mutex);
  uint32_t bytes = 0;
  for (MemChunk* c = m_pFirstChunk; c != nullptr; c = c->next)
    for (uint32_t cur = c->freeHead; cur != kNone; cur = nextAt(c, cur)) bytes += sizeAt(c, cur);
  return bytes;
}

unsigned int MemPool::getFreeBlockCount() {
  PoolLock lock(m_mutex);
  unsigned int n = 0;
  for (MemChunk* c = m_pFirstChunk; c != nullptr; c = c->next)
    for (uint32_t cur = c->freeHead; cur != kNone; cur = nextAt(c, cur)) ++n;
  return n;
}
