/*
 * Joins the RamHwrInterface hidden children of a Ram into one flat byte address space, with a
 * table and field view on top through m_layout. setAttributes reads the layout, and init at
 * INIT_VARIABLES builds the segment array. Only after that does checkAccess let read, write and
 * field calls through; terminate at TERM_UNLINK_TREE_ELEMENTS discards the segments again. Field
 * calls are narrowed by fieldRange, byte calls by checkAccess, and forEachSegment then splits the
 * range over the blocks it spans. m_initialized, m_pMemorySegments, m_numberMemSegs and
 * m_memorySize are set together by initVars, and public methods read them under the object guard.
 */
#include "kav/hwaccess/scratchpad/Ram.h"

#include <algorithm>
#include <cstring>

#include "kav/diag/dump_xml_tags.h"
#include "kav/runtime/IFOSGuard.h"
#include "kav/runtime/KavTrace.h"
#include "kav/tree/config/AttributeInfo.h"
#include "kav/tree/config/BinaryReaderNode.h"

KAV_TREE_CLASS_IMPL(Ram, AtomicBase)

namespace {
// Return codes put into ErrorData by the checks below; kDeleted is chosen over kNotInitialized
// when isDeleted() reports the object gone.
const unsigned int kNullPointer = 0x7000u;
const unsigned int kOutOfRange = 0x7008u;
const unsigned int kNotInitialized = 0x700Bu;
const unsigned int kInitializedTwice = 0x700Cu;
const unsigned int kDeleted = 0x7054u;
// Most bytes writeWithMask reads, merges and writes back per step, and the size of its stack
// buffer.
const unsigned int kChunk = 4;

// offset + len within limit, without wrapping around.
bool fits(unsigned int offset, unsigned int len, unsigned int limit) { return len <= limit && offset <= limit - len; }
}  // namespace

// Empty and uninitialized, so every access fails until initVars succeeds.
Ram::Ram() : m_pMemorySegments(nullptr), m_numberMemSegs(0), m_memorySize(0), m_initialized(false) {}

Ram::~Ram() { delete[] m_pMemorySegments; }

// The layout is read only when the base accepted the attributes and local attributes exist; with
// none, m_layout stays as it was and the base result is returned.
BaseErrorData Ram::setAttributes(const AttributeInfo& info) {
  BaseErrorData rc = AtomicBase::setAttributes(info);
  if (rc != 0) return rc;
  const BinaryReaderNode* node = info.getLocalAttributes();
  if (node == nullptr) return rc;
  IFOSGuard<const QueryBase> guard(*this);
  rc = m_layout.readLayout(*node);
  if (rc != 0) KAV_TRACE(KAVE, "Ram %.8X layout rejected rc=0x%.8X", getInstanceId(), rc.getRc());
  return rc;
}

BaseErrorData Ram::init(initSequence::Id_t step) {
  BaseErrorData rc = AtomicBase::init(step);
  // At INIT_VARIABLES the result is initVars's, replacing the base step's.
  if (step == initSequence::INIT_VARIABLES) rc = initVars();
  return rc;
}

BaseErrorData Ram::terminate(terminateSequence::Id_t step) {
  // Segments are dropped before the base terminate step runs.
  if (step == terminateSequence::TERM_UNLINK_TREE_ELEMENTS) unlinkTreeElements();
  return AtomicBase::terminate(step);
}

void Ram::freeSegments() {
  delete[] m_pMemorySegments;  // releases every segment's link
  m_pMemorySegments = nullptr;
  m_numberMemSegs = 0;
}

void Ram::unlinkTreeElements() {
  IFOSGuard<const QueryBase> guard(*this);
  // Nothing to release when initVars never succeeded, since a failed initVars has already freed
  // its segments.
  if (!m_initialized) return;
  m_initialized = false;
  freeSegments();
}

ErrorData Ram::initVars() {
  IFOSGuard<const QueryBase> guard(*this);
  ErrorData err;
  if (m_initialized) {
    KAV_TRACE(KAVE, "Ram %.8X initialised twice", getInstanceId());
    err = kInitializedTwice;
    return err;
  }
  kavstl::vector<KavPtr<RamHwrInterface>> blocks;
  for (const KavPtr<QueryBase>& child : getHiddenChildren())
    if (child->isInstanceOf(RamHwrInterface::staticGetClassId())) blocks.push_back(KavPtr<RamHwrInterface>(child));
  delete[] m_pMemorySegments;
  m_pMemorySegments = blocks.empty() ? nullptr : new MemorySegment_t[blocks.size()];
  unsigned int total = 0;
  // Segments lie end to end in child order: block sizes 64, 128, 32 give starts 0, 64, 192 and a
  // total of 224.
  for (unsigned int i = 0; i < blocks.size(); ++i) {
    MemorySegment_t& segment = m_pMemorySegments[i];
    segment.start = total;
    segment.size = 0;
    ErrorData sizeErr = blocks[i]->readSize(segment.size);
    // A block whose size cannot be read counts as size 0, so later starts stay consistent; the
    // loop goes on and err keeps the last such failure.
    if (sizeErr != 0) {
      KAV_TRACE(KAVE, "Ram::initVars %u,%.8X,%u", i, blocks[i]->getInstanceId(), sizeErr.getRc());
      err = sizeErr;
      segment.size = 0;
    }
    segment.hwr = blocks[i];
    total += segment.size;
  }
  m_numberMemSegs = static_cast<unsigned int>(blocks.size());
  m_memorySize = total;
  // The combined memory must hold the whole layout; with no blocks the total is 0, so any layout
  // of nonzero size fails here.
  if (total < m_layout.getSize()) {
    KAV_TRACE(KAVE, "Ram %.8X memory %u smaller than layout %u", getInstanceId(), total, m_layout.getSize());
    ErrorData fit;
    fit = kOutOfRange;
    fit.microcodeLog(__FILE__, __LINE__, "Ram: layout does not fit in memory.", 2, false);
    err = kOutOfRange;
  }
  // Any failure frees the segments and leaves the object uninitialized, so checkAccess keeps
  // refusing; m_memorySize keeps the computed total.
  if (err == 0)
    m_initialized = true;
  else
    freeSegments();
  return err;
}

bool Ram::isInitialized() const {
  IFOSGuard<const QueryBase> guard(*this);
  return m_initialized;
}

unsigned int Ram::getNumberMemSegs() const {
  IFOSGuard<const QueryBase> guard(*this);
  return m_numberMemSegs;
}

// Runs under the guard its callers hold; checks state first, then pointers, then the range against
// the whole memory size.
ErrorData Ram::checkAccess(const void* data, const void* mask, unsigned int len, unsigned int offset) const {
  ErrorData err;
  if (!m_initialized) {
    err = isDeleted() ? kDeleted : kNotInitialized;
  } else if (data == nullptr || mask == nullptr) {
    KAV_TRACE(KAVE, "Ram %.8X null pointer", getInstanceId());
    err = kNullPointer;
  } else if (!fits(offset, len, m_memorySize)) {
    KAV_TRACE(KAVE, "Ram %.8X access %u+%u beyond %u", getInstanceId(), offset, len, m_memorySize);
    err = kOutOfRange;
  }
  return err;
}

// Intersects [offset, offset + len) with the segment using 64-bit sums, and leaves segLen 0 when
// they do not overlap. Example: segment start 64, size 128; request 50+30 gives segOffset 0,
// segLen 16; request 180+40 gives segOffset 116, segLen 12.
void Ram::mapToSegment(unsigned int offset, unsigned int len, const MemorySegment_t& segment,
                       unsigned int* segOffset, unsigned int* segLen) {
  const unsigned long long reqEnd = static_cast<unsigned long long>(offset) + len;
  const unsigned long long segEnd = static_cast<unsigned long long>(segment.start) + segment.size;
  *segOffset = 0;
  *segLen = 0;
  if (len == 0 || reqEnd <= segment.start || offset >= segEnd) return;
  if (segment.start > offset) {
    *segLen = static_cast<unsigned int>(std::min(reqEnd, segEnd) - segment.start);
  } else {
    *segOffset = offset - segment.start;
    *segLen = std::min(len, segment.size - *segOffset);
  }
}

// Calls access once per overlapping segment in ascending address order, which the callers'
// advancing pointers rely on; failures do not stop the walk, and the result is that of the last
// call.
template <class F>
ErrorData Ram::forEachSegment(unsigned int offset, unsigned int len, F access) const {
  ErrorData err;
  const unsigned long long end = static_cast<unsigned long long>(offset) + len;
  for (unsigned int i = 0; i < m_numberMemSegs; ++i) {
    const MemorySegment_t& segment = m_pMemorySegments[i];
    unsigned int segOffset = 0, segLen = 0;
    mapToSegment(offset, len, segment, &segOffset, &segLen);
    if (segLen != 0) err = access(segment, segOffset, segLen);
    // Example: segments [0,64) and [64,192), request 50+30: pieces 50+14 then 0+16, then stop
    // because 192 >= 80.
    if (static_cast<unsigned long long>(segment.start) + segment.size >= end) break;
  }
  return err;
}

ErrorData Ram::write(const unsigned char* data, unsigned int len, unsigned int offset) {
  IFOSGuard<const QueryBase> guard(*this);
  // data doubles as the mask, so the one null check covers it.
  ErrorData err = checkAccess(data, data, len, offset);
  if (err != 0) return err;
  return forEachSegment(offset, len, [&](const MemorySegment_t& segment, unsigned int segOffset, unsigned int segLen) {
    ErrorData r = segment.hwr->write(segOffset, data, segLen);
    // The source moves on by the piece just written, so the next segment gets the following bytes.
    data += segLen;
    return r;
  });
}

ErrorData Ram::read(unsigned char* data, unsigned int len, unsigned int offset) const {
  IFOSGuard<const QueryBase> guard(*this);
  ErrorData err = checkAccess(data, data, len, offset);
  if (err != 0) return err;
  return forEachSegment(offset, len, [&](const MemorySegment_t& segment, unsigned int segOffset, unsigned int segLen) {
    ErrorData r = segment.hwr->read(segOffset, data, segLen);
    data += segLen;
    return r;
  });
}

// Per segment, holds the block's access while each chunk is read, merged and written back: mask
// bits 1 take data, bits 0 keep the stored value. Example: stored 0xF0, data 0x0F, mask 0x3C gives
// 0xCC.
ErrorData Ram::writeWithMask(const unsigned char* data, const unsigned char* mask, unsigned int len,
                             unsigned int offset) {
  IFOSGuard<const QueryBase> guard(*this);
  ErrorData err = checkAccess(data, mask, len, offset);
  if (err != 0) return err;
  return forEachSegment(offset, len, [&](const MemorySegment_t& segment, unsigned int segOffset, unsigned int segLen) {
    ErrorData r;
    // The block stays ours for the whole read-modify-write.
    segment.hwr->requestAccess(0);
    while (segLen != 0) {
      const unsigned int n = std::min(segLen, kChunk);
      unsigned char chunk[kChunk];
      ErrorData chunkErr = segment.hwr->read(segOffset, chunk, n);
      if (chunkErr == 0) {
        for (unsigned int b = 0; b < n; ++b)
          chunk[b] = static_cast<unsigned char>((chunk[b] & ~mask[b]) | (data[b] & mask[b]));
        chunkErr = segment.hwr->write(segOffset, chunk, n);
      }
      // A chunk that could not be read is not written: its stored bits
      // outside the mask are unknown.
      r = chunkErr;
      // Pointers advance even after a failed chunk so later chunks stay aligned; r ends as the
      // last chunk's result.
      data += n;
      mask += n;
      segOffset += n;
      segLen -= n;
    }
    segment.hwr->releaseAccess();
    return r;
  });
}

// Reports whatever m_memorySize holds, also before initialization.
ErrorData Ram::getSize(unsigned int* size) const {
  IFOSGuard<const QueryBase> guard(*this);
  ErrorData err;
  if (size == nullptr) {
    err = kNullPointer;
    return err;
  }
  *size = m_memorySize;
  return err;
}

// Maps a byte range inside a field to a memory offset: a field at 100 with size 8, offset 2 and
// len 4 gives 102; offset 6 with len 4 is rejected.
ErrorData Ram::fieldRange(unsigned int tableId, unsigned int fieldId, unsigned int len, unsigned int offset,
                          unsigned int* ramOffset) const {
  unsigned int fieldOffset = 0, fieldSize = 0;
  ErrorData err = m_layout.getFieldInfo(tableId, fieldId, &fieldOffset, &fieldSize);
  if (err != 0) {
    KAV_TRACE(KAVE, "Ram %.8X field %u of table %u rc=0x%.8X", getInstanceId(), fieldId, tableId, err.getRc());
    return err;
  }
  if (!fits(offset, len, fieldSize)) {
    KAV_TRACE(KAVE, "Ram %.8X access %u+%u beyond field size %u (field %u, table %u)", getInstanceId(), offset, len,
              fieldSize, fieldId, tableId);
    err = kOutOfRange;
    return err;
  }
  *ramOffset = fieldOffset + offset;
  return err;
}

ErrorData Ram::readField(unsigned int tableId, unsigned int fieldId, unsigned char* data, unsigned int len,
                         unsigned int offset) const {
  IFOSGuard<const QueryBase> guard(*this);
  unsigned int at = 0;
  ErrorData err = fieldRange(tableId, fieldId, len, offset, &at);
  if (err != 0) return err;
  // The field is validated before the pointer, so a bad field id is reported even when data is
  // null.
  if (data == nullptr) {
    err = kNullPointer;
    return err;
  }
  return read(data, len, at);
}

ErrorData Ram::writeField(unsigned int tableId, unsigned int fieldId, const unsigned char* data, unsigned int len,
                          unsigned int offset) {
  IFOSGuard<const QueryBase> guard(*this);
  unsigned int at = 0;
  ErrorData err = fieldRange(tableId, fieldId, len, offset, &at);
  if (err != 0) return err;
  if (data == nullptr) {
    err = kNullPointer;
    return err;
  }
  return write(data, len, at);
}

ErrorData Ram::writeFieldWithMask(unsigned int tableId, unsigned int fieldId, const unsigned char* data,
                                  const unsigned char* mask, unsigned int len, unsigned int offset) {
  IFOSGuard<const QueryBase> guard(*this);
  unsigned int at = 0;
  ErrorData err = fieldRange(tableId, fieldId, len, offset, &at);
  if (err != 0) return err;
  if (data == nullptr || mask == nullptr) {
    err = kNullPointer;
    return err;
  }
  return writeWithMask(data, mask, len, at);
}

ErrorData Ram::getFieldIds(unsigned int tableId, kavstl::vector<unsigned int>* fieldIds) const {
  IFOSGuard<const QueryBase> guard(*this);
  return m_layout.getFieldIds(tableId, fieldIds);
}

ErrorData Ram::getFieldSize(unsigned int tableId, unsigned int fieldId, unsigned int* size) const {
  IFOSGuard<const QueryBase> guard(*this);
  ErrorData err;
  if (size == nullptr) {
    err = kNullPointer;
    return err;
  }
  unsigned int offset = 0;
  err = m_layout.getFieldInfo(tableId, fieldId, &offset, size);
  return err;
}

// Writes zeros over every field of the table and goes on past failures; returns the last field's
// result, or getFieldIds's result when the table has no fields.
ErrorData Ram::clearTable(unsigned int tableId) {
  IFOSGuard<const QueryBase> guard(*this);
  kavstl::vector<unsigned int> ids;
  ErrorData err = getFieldIds(tableId, &ids);
  if (err != 0) return err;
  kavstl::vector<unsigned char> zeros(32, 0);
  for (unsigned int fieldId : ids) {
    unsigned int size = 0;
    ErrorData fieldErr = getFieldSize(tableId, fieldId, &size);
    if (fieldErr == 0) {
      // The zero buffer grows only when too small, to twice the field size, so later fields reuse
      // it: sizes 8, 40, 60 use 32 bytes, then 80, then 80.
      if (size > zeros.size()) zeros.assign(2 * static_cast<size_t>(size), 0);
      fieldErr = writeField(tableId, fieldId, zeros.data(), size, 0);
    }
    err = fieldErr;
  }
  return err;
}

void Ram::dumpXml(std::ostream& os) const {
  if (!os) return;
  {
    IFOSGuard<const QueryBase> guard(*this);
    classStartTag(os, staticGetClassId());
    parameterTagDec(os, "m_numberMemSegs", m_numberMemSegs);
    parameterTagDec(os, "m_memorySize", m_memorySize);
    parameterTagBool(os, "m_initialized", m_initialized);
    m_layout.dumpXml(os);
    classEndTag(os);
  }
  AtomicBase::dumpXml(os);
}

BuildBase* createRam(void*, BaseErrorData&) { return (new Ram())->getBuildInterface(); }
