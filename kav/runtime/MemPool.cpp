#include "kav/runtime/MemPool.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

constexpr uint32_t kFan = 16;  // children of a node of a bound tree

// Tree values are block sizes, below 2^31 (a chunk has at most 4 MB), so
// they compare alike as signed and as unsigned numbers.
#if defined(__SSE2__)
__m128i load4(const uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

uint32_t horizontalMax(__m128i m) {
  __m128i x = _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2));
  __m128i gt = _mm_cmpgt_epi32(x, m);
  m = _mm_or_si128(_mm_and_si128(gt, x), _mm_andnot_si128(gt, m));
  x = _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1));
  gt = _mm_cmpgt_epi32(x, m);
  m = _mm_or_si128(_mm_and_si128(gt, x), _mm_andnot_si128(gt, m));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(m));
}

uint32_t groupMax(const uint32_t* g) {
  __m128i m = load4(g);
  for (uint32_t k = 4; k < kFan; k += 4) {
    const __m128i x = load4(g + k);
    const __m128i gt = _mm_cmpgt_epi32(x, m);
    m = _mm_or_si128(_mm_and_si128(gt, x), _mm_andnot_si128(gt, m));
  }
  return horizontalMax(m);
}

// The largest entry of the group but entry `skip`.
uint32_t groupMaxExcept(const uint32_t* g, uint32_t skip) {
  const __m128i s = _mm_set1_epi32(static_cast<int>(skip));
  __m128i m = _mm_setzero_si128();
  for (uint32_t k = 0; k < kFan; k += 4) {
    const __m128i lanes = _mm_setr_epi32(static_cast<int>(k), static_cast<int>(k + 1), static_cast<int>(k + 2),
                                         static_cast<int>(k + 3));
    const __m128i x = _mm_andnot_si128(_mm_cmpeq_epi32(lanes, s), load4(g + k));
    const __m128i gt = _mm_cmpgt_epi32(x, m);
    m = _mm_or_si128(_mm_and_si128(gt, x), _mm_andnot_si128(gt, m));
  }
  return horizontalMax(m);
}

// Bit j set when entry j of the group is at least `need` (need > 0).
uint32_t groupMask(const uint32_t* g, uint32_t need) {
  const __m128i n = _mm_set1_epi32(static_cast<int>(need - 1));
  uint32_t mask = 0;
  for (uint32_t k = 0; k < kFan; k += 4)
    mask |= static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(load4(g + k), n)))) << k;
  return mask;
}
#else
uint32_t groupMax(const uint32_t* g) {
  uint32_t m = 0;
  for (uint32_t j = 0; j < kFan; ++j) m = std::max(m, g[j]);
  return m;
}

uint32_t groupMaxExcept(const uint32_t* g, uint32_t skip) {
  uint32_t m = 0;
  for (uint32_t j = 0; j < kFan; ++j)
    if (j != skip) m = std::max(m, g[j]);
  return m;
}

uint32_t groupMask(const uint32_t* g, uint32_t need) {
  uint32_t mask = 0;
  for (uint32_t j = 0; j < kFan; ++j) mask |= static_cast<uint32_t>(g[j] >= need) << j;
  return mask;
}
#endif

// Position of the first (or last) entry of a group that is at least `need`,
// kFan when there is none.
uint32_t groupFirst(const uint32_t* g, uint32_t need) {
  const uint32_t mask = groupMask(g, need);
  return mask == 0 ? kFan : static_cast<uint32_t>(__builtin_ctz(mask));
}
uint32_t groupLast(const uint32_t* g, uint32_t need) {
  const uint32_t mask = groupMask(g, need);
  return mask == 0 ? kFan : 31u - static_cast<uint32_t>(__builtin_clz(mask));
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
      m_regionTree(),
      m_chunkTree(),
      m_chunkCount(0),
      m_chunkCapacity(0),
      m_byAge(nullptr),
      m_byAddress(nullptr),
      m_chunkLargest(nullptr) {
  if (chunkKB == 0 || chunkKB > 4096) {
    KAV_TRACE(KAVE, "MemPool: bad chunk size %u", chunkKB);
    poolAbend("MemPool: bad chunk size");
  }
  m_regionTree = treeShape(regionCount());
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
    const uint32_t capacity = m_chunkCapacity == 0 ? kFan : m_chunkCapacity * 2;
    auto** byAge = static_cast<MemChunk**>(std::realloc(m_byAge, capacity * sizeof(MemChunk*)));
    if (byAge == nullptr) return nullptr;
    m_byAge = byAge;
    auto* byAddress = static_cast<ChunkStart*>(std::realloc(m_byAddress, capacity * sizeof(ChunkStart)));
    if (byAddress == nullptr) return nullptr;
    m_byAddress = byAddress;
    const TreeShape shape = treeShape(capacity);
    auto* tree = static_cast<uint32_t*>(std::calloc(shape.words, sizeof(uint32_t)));
    if (tree == nullptr) return nullptr;
    for (uint32_t i = 0; i < m_chunkCount; ++i) tree[shape.offset[0] + i] = m_byAge[i]->largest[0];
    for (uint32_t l = 0; l + 1 < shape.levels; ++l) {
      const uint32_t groups = shape.offset[l + 1] - shape.offset[l];
      for (uint32_t g = 0; g * kFan < groups; ++g)
        tree[shape.offset[l + 1] + g] = groupMax(tree + shape.offset[l] + g * kFan);
    }
    tree[0] = groupMax(tree + shape.offset[shape.levels - 1]);
    std::free(m_chunkLargest);
    m_chunkLargest = tree;
    m_chunkTree = shape;
    m_chunkCapacity = capacity;
  }

  const uint32_t dataSize = getChunkDataSize();
  const uint32_t off = dataOffset(static_cast<uint32_t>(sizeof(MemChunk)));
  const size_t total = static_cast<size_t>(off) + dataSize + static_cast<size_t>(regionCount()) * 4u +
                       64u + static_cast<size_t>(m_regionTree.words) * 4u + 8u + static_cast<size_t>(bitmapWords()) * 8u;
  void* raw = std::malloc(total);
  if (raw == nullptr) return nullptr;
  MemChunk* c = static_cast<MemChunk*>(raw);
  c->next = nullptr;
  c->dataStart = static_cast<uint8_t*>(raw) + off;
  c->index = reinterpret_cast<uint32_t*>(c->dataStart + dataSize);
  // The tree's groups of 16 siblings each fill one cache line.
  const uintptr_t tree = reinterpret_cast<uintptr_t>(c->index + regionCount()) + 4u;
  c->largest = reinterpret_cast<uint32_t*>(((tree + 63u) & ~static_cast<uintptr_t>(63u)) - 4u);
  const uintptr_t bitmap = reinterpret_cast<uintptr_t>(c->largest + m_regionTree.words);
  c->occupied = reinterpret_cast<uint64_t*>((bitmap + 7u) & ~static_cast<uintptr_t>(7u));
  for (uint32_t w = 0; w < bitmapWords(); ++w) c->occupied[w] = 0;
  for (uint32_t r = 0; r < regionCount(); ++r) c->index[r] = kNone;
  // One free block covering the whole data area.
  c->freeHead = 0;
  c->freeTail = 0;
  sizeAt(c, 0) = dataSize;
  nextAt(c, 0) = kNone;
  setIndex(c, 0, 0);
  for (uint32_t i = 0; i < m_regionTree.words; ++i) c->largest[i] = 0;

  c->age = m_chunkCount;
  m_byAge[m_chunkCount] = c;
  uint32_t pos = m_chunkCount;
  while (pos > 0 && m_byAddress[pos - 1].start > c->dataStart) {
    m_byAddress[pos] = m_byAddress[pos - 1];
    --pos;
  }
  m_byAddress[pos] = {c->dataStart, c};
  ++m_chunkCount;
  raise(c, 0, dataSize);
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

MemPool::TreeShape MemPool::treeShape(uint32_t leaves) {
  TreeShape s{};
  uint32_t n = (leaves + kFan - 1) / kFan * kFan;
  uint32_t off = 1;
  for (;;) {
    s.offset[s.levels++] = off;
    off += n;
    if (n == kFan) break;
    n = (n / kFan + kFan - 1) / kFan * kFan;
  }
  s.words = off;
  return s;
}

namespace {

// Raises the bounds from leaf `i` up with `v`; true when the root was raised.
bool boundRaise(uint32_t* t, const uint32_t* offset, uint32_t levels, uint32_t i, uint32_t v) {
  for (uint32_t l = 0; l < levels; ++l, i /= kFan) {
    uint32_t& e = t[offset[l] + i];
    if (e >= v) return false;  // and so is every node above it
    e = v;
  }
  if (t[0] >= v) return false;
  t[0] = v;
  return true;
}

// Leaf `i` became `v`, no more than before: the nodes above it follow up
// to the first one that keeps its value. True when the root changed. Each
// group's maximum is taken before the new value is stored into it (a wide
// load right behind a narrow store to the same line stalls).
bool boundLower(uint32_t* t, const uint32_t* offset, uint32_t levels, uint32_t i, uint32_t v) {
  uint32_t* e = t + offset[0] + i;
  if (*e == v) return false;
  for (uint32_t l = 0;; ++l) {
    const uint32_t j = i % kFan;
    i /= kFan;
    const uint32_t* g = t + offset[l] + i * kFan;
    const uint32_t m = std::max(v, groupMaxExcept(g, j));
    *e = v;
    e = l + 1 < levels ? t + offset[l + 1] + i : t;
    if (*e == m) return false;
    if (e == t) {
      *e = m;
      return true;
    }
    v = m;
  }
}

// The first (or last) leaf whose value is at least `need`, or false.
bool boundFind(const uint32_t* t, const uint32_t* offset, uint32_t levels, uint32_t need, bool last,
               uint32_t& leaf) {
  if (t[0] < need) return false;
  uint32_t i = 0;
  for (uint32_t l = levels; l-- > 0;) {
    const uint32_t* g = t + offset[l] + i * kFan;
    const uint32_t j = last ? groupLast(g, need) : groupFirst(g, need);
    if (j == kFan) return false;  // not reached while every node is its children's maximum
    i = i * kFan + j;
  }
  leaf = i;
  return true;
}

}  // namespace

void MemPool::raise(MemChunk* c, uint32_t r, uint32_t size) {
  if (boundRaise(c->largest, m_regionTree.offset, m_regionTree.levels, r, size))
    boundRaise(m_chunkLargest, m_chunkTree.offset, m_chunkTree.levels, c->age, size);
}

void MemPool::lower(MemChunk* c, uint32_t r) {
  uint32_t largest = 0;
  for (uint32_t cur = c->index[r]; cur != kNone && region(cur) == r; cur = nextAt(c, cur))
    largest = std::max(largest, sizeAt(c, cur));
  tighten(c, r, largest);
}

void MemPool::tighten(MemChunk* c, uint32_t r, uint32_t largest) {
  if (boundLower(c->largest, m_regionTree.offset, m_regionTree.levels, r, largest))
    boundLower(m_chunkLargest, m_chunkTree.offset, m_chunkTree.levels, c->age, c->largest[0]);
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
  uint32_t prev = kNone;
  uint32_t cur = c->freeHead;
  if (cur == kNone || sizeAt(c, cur) < need) {
    // The first free block that holds the request is in the leftmost region
    // whose largest block does. A region's bound may be above its largest
    // block (blocks shrink and go without lowering it): a region that turns
    // out too small gets its exact bound, and the search goes on to the
    // right of it.
    for (;;) {
      uint32_t r = 0;
      if (!boundFind(c->largest, m_regionTree.offset, m_regionTree.levels, need, false, r)) return nullptr;
      uint32_t largest = 0;
      prev = kNone;
      for (cur = c->index[r]; cur != kNone && region(cur) == r; prev = cur, cur = nextAt(c, cur)) {
        const uint32_t size = sizeAt(c, cur);
        if (size >= need) break;
        largest = std::max(largest, size);
      }
      if (cur != kNone && region(cur) == r) break;
      tighten(c, r, largest);
    }
  }
  const uint32_t size = sizeAt(c, cur);
  const uint32_t r = region(cur);
  // Only the region's largest block changes its bound.
  const bool wasLargest = c->largest[m_regionTree.offset[0] + r] == size;
  if (size < need + kMinFreeBlock) {
    // Too small to leave a free block behind: hand out the whole block.
    const uint32_t following = nextAt(c, cur);
    if (prev == kNone) prev = predecessor(c, cur);
    if (prev == kNone)
      c->freeHead = following;
    else
      nextAt(c, prev) = following;
    if (following == kNone) c->freeTail = prev;
    indexRemove(c, cur, following);
    if (wasLargest) lower(c, r);
    // The size word already holds the whole block size.
    return c->dataStart + cur + kSizeWord;
  }
  // Cut the allocation from the end; the free block keeps its start. The
  // first free block is tried before the trees, so its shrinking leaves
  // them alone: allocations from the front of a chunk touch no bound.
  const uint32_t rest = size - need;
  sizeAt(c, cur) = rest;
  const uint32_t blk = cur + rest;
  sizeAt(c, blk) = need;
  if (wasLargest && cur != c->freeHead) lower(c, r);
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
  if (m_pFirstChunk->largest[0] >= need) {
    void* p = allocateInChunk(m_pFirstChunk, need);
    if (p != nullptr) return p;
  }
  // A chunk that cannot hold the request after all leaves with its exact
  // bound, below the request, and drops out of the search.
  uint32_t age = 0;
  while (boundFind(m_chunkLargest, m_chunkTree.offset, m_chunkTree.levels, need, true, age)) {
    void* p = allocateInChunk(m_byAge[age], need);
    if (p != nullptr) return p;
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
  // The halving has no branch on the data: a random address would
  // mispredict half of them.
  const uint8_t* q = static_cast<const uint8_t*>(p);
  const ChunkStart* base = m_byAddress;
  uint32_t n = m_chunkCount;
  while (n > 1) {
    const uint32_t half = n / 2;
    base = base[half].start <= q ? base + half : base;
    n -= half;
  }
  if (base->start > q) return nullptr;
  MemChunk* c = base->chunk;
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

  // The predecessor: the last free block that starts before the block (at
  // once when the block lies behind the last free block, as a block freed
  // right after its allocation from the front of a chunk does).
  const uint32_t prev = c->freeTail != kNone && c->freeTail < off ? c->freeTail : predecessor(c, off);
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
    if (next == kNone) c->freeTail = off;
    uint32_t r = region(off);
    if (c->index[r] == kNone || c->index[r] > off) setIndex(c, r, off);
    cur = off;
  }
  if (next != kNone && cur + sizeAt(c, cur) == next) {
    // Merge the block behind.
    const uint32_t following = nextAt(c, next);
    const uint32_t nextSize = sizeAt(c, next);
    sizeAt(c, cur) += nextSize;
    nextAt(c, cur) = following;
    if (following == kNone) c->freeTail = cur;
    indexRemove(c, next, following);
    const uint32_t r = region(next);
    if (r != region(cur) && c->largest[m_regionTree.offset[0] + r] == nextSize) lower(c, r);
  }
  raise(c, region(cur), sizeAt(c, cur));
}

bool MemPool::boundsOrdered(const uint32_t* t, const TreeShape& s) {
  for (uint32_t l = 0; l + 1 < s.levels; ++l)
    for (uint32_t i = 0; s.offset[l] + i * kFan < s.offset[l + 1]; ++i)
      if (t[s.offset[l + 1] + i] != groupMax(t + s.offset[l] + i * kFan)) return false;
  return t[0] == groupMax(t + s.offset[s.levels - 1]);
}

bool MemPool::checkChunk(const MemChunk* c) const {
  const uint32_t dataSize = getChunkDataSize();
  // Free list: ascending, not adjacent, sane sizes; and the index entries.
  uint32_t expectFirst = kNone;
  uint32_t expectRegion = kNone;
  uint32_t prevEnd = 0;
  bool first = true;
  uint32_t indexSeen = 0;
  uint32_t last = kNone;
  for (uint32_t cur = c->freeHead; cur != kNone; last = cur, cur = nextAt(c, cur)) {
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
  if (c->freeTail != last) return false;
  uint32_t indexUsed = 0;
  for (uint32_t r = 0; r < regionCount(); ++r)
    if (c->index[r] != kNone) ++indexUsed;
  if (indexUsed != indexSeen) return false;

  // The largest-block tree bounds the free blocks, and the region bitmap
  // matches the index.
  const uint32_t* t = c->largest;
  for (uint32_t r = 0; r < regionCount(); ++r) {
    uint32_t largest = 0;
    for (uint32_t cur = c->index[r]; cur != kNone && region(cur) == r; cur = nextAt(c, cur))
      largest = std::max(largest, sizeAt(c, cur));
    if (t[m_regionTree.offset[0] + r] < largest) return false;
    if (((c->occupied[r >> 6] >> (r & 63u)) & 1u) != (c->index[r] != kNone ? 1u : 0u)) return false;
  }
  if (!boundsOrdered(t, m_regionTree)) return false;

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
    if (m_byAddress[i - 1].start >= m_byAddress[i].start || m_byAddress[i - 1].start != m_byAddress[i - 1].chunk->dataStart)
      return false;
  for (uint32_t i = 0; i < m_chunkCount; ++i)
    if (findChunk(m_byAge[i]->dataStart) != m_byAge[i]) return false;
  const uint32_t* t = m_chunkLargest;
  for (uint32_t i = 0; i < m_chunkCount; ++i)
    if (t[m_chunkTree.offset[0] + i] != m_byAge[i]->largest[0]) return false;
  if (!boundsOrdered(t, m_chunkTree)) return false;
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
