/*
 * C-style entry points that reach a DIO engine by slot, hardware-access id and engine id, and
 * return its plain return code. Each call first resolves the engine with findEngine, which
 * searches the slot's container for DIO engine objects and keeps the one whose instance name
 * matches. If none is found, the call returns kNoEngine without calling the hardware. Level reads
 * and writes are traced with their return code.
 */
#include "kav/kav.h"

#include "kav/hwaccess/dio/DioHwaInterface.h"
#include "kav/runtime/KavTrace.h"
#include "kav/tree/objects/Container.h"
#include "kav/tree/objects/ContainerList.h"
#include "kav/tree/search/InstanceNameCriteria.h"
#include "kav/tree/config/StringIds.h"
#include "kav/tree/config/StringToId.h"
#include "kav/tree/objects/TreeSearch.h"

namespace {

const unsigned int kNoEngine = 0x7013u;

// The instance name id is built from the DIO engine type and both ids, so the lookup is by name
// rather than by position in the tree.
KavPtr<DioHwaInterface> findEngine(unsigned int slotId, unsigned int hwaId, unsigned int engineId) {
  KavPtr<Container> container = ContainerList::getContainer(slotId);
  if (container == nullptr) {
    KAV_TRACE(KAVE, "kav::dio no container slot=0x%08X", slotId);
    return KavPtr<DioHwaInterface>();
  }
  ExecList<DioHwaInterface> engines = collectClasstypeInSubTree<DioHwaInterface>(KavPtr<const QueryBase>(container), true);
  engines.keepAllForCriteria(
      InstanceNameCriteria(get_engine_instance_name_id(kav::sid::ENGINE_TYPE_DIO, hwaId, engineId)));
  // getSingleton yields the match or null; on null the trace reports how many engines remained
  // after filtering.
  KavPtr<DioHwaInterface> engine = engines.getSingleton(true);
  if (engine == nullptr)
    KAV_TRACE(KAVE, "kav::dio no engine slot=0x%08X hwa=%u engine=%u count=%u", slotId, hwaId, engineId,
              engines.elementCount());
  return engine;
}

}  // namespace

namespace kav {

unsigned int dio_writeLevel(unsigned int slotId, unsigned int hwaId, unsigned int engineId, unsigned int mask,
                            unsigned int value) {
  KavPtr<DioHwaInterface> engine = findEngine(slotId, hwaId, engineId);
  if (engine == nullptr) return kNoEngine;
  // mask selects the pins and value gives their levels; both are passed to the engine unchanged.
  ErrorData err = engine->writeLevel(mask, value);
  KAV_TRACE(KAVT, "kav::dio_writeLevel slot=0x%08X mask=0x%08X value=0x%08X rc=0x%08X", slotId, mask, value,
            err.getRc());
  return err.getRc();
}

unsigned int dio_readLevel(unsigned int slotId, unsigned int hwaId, unsigned int engineId, unsigned int& value) {
  KavPtr<DioHwaInterface> engine = findEngine(slotId, hwaId, engineId);
  if (engine == nullptr) return kNoEngine;
  // value holds whatever the engine leaves in it, and the trace prints it even on failure.
  ErrorData err = engine->readLevel(value);
  KAV_TRACE(KAVT, "kav::dio_readLevel slot=0x%08X value=0x%08X rc=0x%08X", slotId, value, err.getRc());
  return err.getRc();
}

unsigned int dio_pldSetConfig(unsigned int slotId, unsigned int hwaId, unsigned int engineId, unsigned int pldId,
                              unsigned int config) {
  KavPtr<DioHwaInterface> engine = findEngine(slotId, hwaId, engineId);
  if (engine == nullptr) return kNoEngine;
  return engine->pldSetConfig(pldId, config).getRc();
}

unsigned int dio_pldGetConfig(unsigned int slotId, unsigned int hwaId, unsigned int engineId, unsigned int pldId,
                              unsigned int& config) {
  KavPtr<DioHwaInterface> engine = findEngine(slotId, hwaId, engineId);
  if (engine == nullptr) return kNoEngine;
  return engine->pldGetConfig(pldId, config).getRc();
}

unsigned int dio_pldSetTableControl(unsigned int slotId, unsigned int hwaId, unsigned int engineId,
                                    unsigned int tableId, unsigned int control) {
  KavPtr<DioHwaInterface> engine = findEngine(slotId, hwaId, engineId);
  if (engine == nullptr) return kNoEngine;
  // Only 1 to 3 are passed through and any other value is sent as 0; e.g. control 7 becomes 0
  // before the cast.
  const unsigned int passed = (control >= 1 && control <= 3) ? control : 0u;
  return engine->pldWriteLookupTableControl(tableId, static_cast<kavPld::LookupControl_t>(passed)).getRc();
}

unsigned int dio_pldGetTableControl(unsigned int slotId, unsigned int hwaId, unsigned int engineId,
                                    unsigned int tableId, unsigned int& control) {
  KavPtr<DioHwaInterface> engine = findEngine(slotId, hwaId, engineId);
  if (engine == nullptr) return kNoEngine;
  kavPld::LookupControl_t value = kavPld::LOOKUP_CONTROL_1;
  ErrorData err = engine->pldReadLookupTableControl(tableId, value);
  // control is written only on success, so the caller's variable keeps its value after a failed
  // read.
  if (err == 0) control = static_cast<unsigned int>(value);
  return err.getRc();
}

}  // namespace kav
