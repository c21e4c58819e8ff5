// A pool of small memory blocks carved from large chunks with a first-fit
// allocator. Frequently created small objects (tree objects, configuration
// nodes, timed jobs) live in pools instead of the general heap.
//
// Chunk layout (one malloc block):
//   MemChunk header | data area (chunkKB x 1024 bytes) | free-block index |
//   largest-block tree
// The index holds one 32-bit word per 128 bytes of data area: the offset of
// the first free block that starts in that region (or kNone). It lets a
// release find its neighbours without walking the free list.
// The largest-block tree is a 16-way max-tree over the regions: a leaf holds
// a bound on the free blocks starting in its region (no such block is
// larger), an inner node the largest of its 16 children, the root a bound
// on the chunk's largest free block (a group of 16 siblings fills one cache
// line, and 30 KB chunks need two levels below the root). The first fit in
// address order lies in the leftmost region whose largest block holds the
// request: the search descends to the leftmost leaf that holds it and walks
// only that region's blocks. A block that grows raises the path above its
// leaf; one that shrinks or goes lowers it when it was its region's
// largest, except the first free block, which the allocation tries before
// the trees: a bound may be loose. A region whose walk finds nothing gets
// its exact bound and the search goes on. The
// region bitmap (one bit per region with a free block, behind the tree)
// finds the last free block before an address in a few word operations.
// Over the chunks the pool keeps the same kind of tree, by age, whose leaves
// are the chunks' roots: the newest chunk that may hold a request is found
// without visiting the others (one that does not gets its exact bound); and
// the chunks sorted by address, for the release to find its chunk by binary
// search. All this only speeds up the walks: the pool hands out the same
// blocks as walking the chunks from the newest and each free list from its
// head.
//
// Blocks in the data area:
//   free block:      size (u32, whole block), offset of the next free block
//                    (u32, list in address order)
//   allocated block: size word (u32, whole block) just before the address
//                    handed out.
// Block sizes are multiples of kGranule and every address handed out is
// kGranule-aligned (4 bytes on 32-bit hosts, 8 on 64-bit hosts).
//
// All failures other than an oversized or zero request end the process.
#ifndef KAV_RUNTIME_MEMPOOL_H
#define KAV_RUNTIME_MEMPOOL_H

#include <cstddef>
#include <cstdint>

#include "kav/runtime/IFOSRcFastMutex.h"

class MemPool {
 public:
  // Bytes the size word takes in front of every allocation.
  static constexpr uint32_t kSizeWord = 4;
  // Block sizes are multiples of this; allocations are aligned to it.
  static constexpr uint32_t kGranule = sizeof(void*) >= 8 ? 8 : 4;
  // Smallest free block (size word and next offset).
  static constexpr uint32_t kMinFreeBlock = 8;
  // Bytes of data area covered by one index word.
  static constexpr uint32_t kRegionShift = 7;
  static constexpr uint32_t kNone = 0xFFFFFFFFu;

  MemPool(unsigned int chunkKB, bool growable);
  ~MemPool();
  MemPool(const MemPool&) = delete;
  MemPool& operator=(const MemPool&) = delete;

  // A zero size or one that does not fit into an empty chunk answers null.
  void* allocate(unsigned int size);
  // Null is ignored. A pointer that is not from this pool, a block that
  // reaches past the data area or overlaps a free block ends the process.
  void deallocate(void* p);
  // Checks every chunk: the blocks tile the data area, the free list is in
  // address order with sane sizes, and the index matches the list.
  bool consistencyCheck();

  // Size of the data area of one chunk in bytes.
  uint32_t getChunkDataSize() const { return m_chunkKB * 1024u; }
  // Bytes the block handed out at `size` takes from a chunk.
  static uint32_t blockSizeFor(unsigned int size);

  // Statistics for tests and diagnosis.
  unsigned int getChunkCount();
  // Free bytes of all chunks, and the free blocks in all chunks.
  uint32_t getFreeBytes();
  unsigned int getFreeBlockCount();
  // Size word of an allocated block.
  static uint32_t getBlockSize(const void* p);

 private:
  struct MemChunk {
    MemChunk* next;       // older chunk
    uint8_t* dataStart;   // data area
    uint32_t* index;      // free-block index, just behind the data area
    uint32_t freeHead;    // offset of the first free block, kNone when full
    uint32_t freeTail;    // offset of the last free block, kNone when full
    uint32_t age;         // 0 for the first chunk, counting up
    uint32_t* largest;    // largest-block tree, just behind the index
    uint64_t* occupied;   // region bitmap, behind the tree
  };

  MemChunk* createChunk();
  void grow();
  void* allocateInChunk(MemChunk* c, uint32_t need);
  // The last free block that starts before `off`, kNone when there is none.
  uint32_t predecessor(const MemChunk* c, uint32_t off) const;
  // Shape of a 16-way max-tree: word 0 is the root, then the levels from
  // the leaves up, each a whole number of groups of 16, the top one group.
  struct TreeShape {
    uint32_t levels;
    uint32_t offset[8];
    uint32_t words;
  };
  static TreeShape treeShape(uint32_t leaves);
  // Every inner node of the tree is the largest of its children.
  static bool boundsOrdered(const uint32_t* t, const TreeShape& s);
  // A free block of `size` starts in region `r`: raises the tree above it.
  void raise(MemChunk* c, uint32_t r, uint32_t size);
  // Region `r` holds no block above `largest`: its leaf drops to that and
  // the trees above it follow.
  void tighten(MemChunk* c, uint32_t r, uint32_t largest);
  // The leaf of region `r` becomes the region's largest block.
  void lower(MemChunk* c, uint32_t r);
  // Sets the index entry of region `r` and its bit in the region bitmap.
  static void setIndex(MemChunk* c, uint32_t r, uint32_t off);
  uint32_t bitmapWords() const { return (regionCount() + 63) / 64; }
  bool checkTrees() const;
  void deallocateInChunk(MemChunk* c, uint8_t* block);
  bool checkChunk(const MemChunk* c) const;
  MemChunk* findChunk(const void* p) const;

  uint32_t regionCount() const { return m_chunkKB * 8u; }
  static uint32_t region(uint32_t off) { return off >> kRegionShift; }
  static uint32_t& sizeAt(const MemChunk* c, uint32_t off) {
    return *reinterpret_cast<uint32_t*>(c->dataStart + off);
  }
  static uint32_t& nextAt(const MemChunk* c, uint32_t off) {
    return *reinterpret_cast<uint32_t*>(c->dataStart + off + 4);
  }
  // The index entry of the region of `off` after the free block at `off`
  // stopped being the first free block there; `following` is the free block
  // after it in the list.
  void indexRemove(MemChunk* c, uint32_t off, uint32_t following);

  MemChunk* m_pFirstChunk;
  unsigned int m_chunkKB;
  bool m_growable;
  IFOSRcFastMutex m_mutex;

  TreeShape m_regionTree;    // of every chunk's tree
  TreeShape m_chunkTree;     // of the tree over the chunks
  uint32_t m_chunkCount;
  uint32_t m_chunkCapacity;  // leaves of the tree over the chunks
  MemChunk** m_byAge;        // chunks by age, oldest first
  struct ChunkStart {
    const uint8_t* start;
    MemChunk* chunk;
  };
  ChunkStart* m_byAddress;   // chunks by address of their data area
  uint32_t* m_chunkLargest;  // tree over the chunks
};

#endif
