/*
 * Maps a factory function name, such as "createSlot", to the function that builds that tree node.
 * A fixed table built from the KAV_TREE_FACTORIES list is searched first, by a plain scan that
 * takes no lock. Names not found there fall back to a map of factories registered at run time,
 * which a mutex guards. Registration refuses a name the fixed table already holds, so a listed
 * factory can never be shadowed or unregistered.
 */
#include "kav/tree/config/Factories.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "kav/runtime/KavTrace.h"

// Every factory of the library. Keep the list in name order; a factory named
// here must be defined (in its class's source file).
#define KAV_TREE_FACTORIES(X) \
  X(CfamViaFsiHwa)                         \
  X(ClockDomain)                           \
  X(ClockDomainRedundancyController)       \
  X(ConfigCompleteIp)                      \
  X(Container)                             \
  X(Crc)                                   \
  X(CrcHwdIcs872Sxx)                       \
  X(CrcHwdInterfaceLink)                   \
  X(DioHwaInterfaceLink)                   \
  X(DioHwdInterfaceLink)                   \
  X(DioHwdStandard)                        \
  X(DioHwr)                                \
  X(DynamicOscillatorHandler)              \
  X(EngineDefine)                          \
  X(EngineProvider)                        \
  X(ErrorMonitor)                          \
  X(ErrorMonitorActionHandlerPowerFailIp)  \
  X(ErrorMonitorResourceDio)               \
  X(FanoutBufferHwdIcs852Sxx)              \
  X(FanoutBufferHwdInterfaceLink)          \
  X(FixedFruIdProvider)                    \
  X(FixedSlotIdProvider)                   \
  X(FrequencyRange)                        \
  X(FruBuilder)                            \
  X(FruIdProviderIp)                       \
  X(FruStateTableLink)                     \
  X(FruStateTableSysRam)                   \
  X(FruStateTableVirtual)                  \
  X(I2cHwaInterfaceLink)                   \
  X(IdProvider)                            \
  X(IoMuxConfigurator)                     \
  X(IoMuxGroupDataCfamS)                   \
  X(IoMuxGroupDataKtr1)                    \
  X(IoMuxHwaInterfaceLink)                 \
  X(OscCardSet)                            \
  X(OscControl)                            \
  X(OscControlGroup)                       \
  X(OscControlUnit)                        \
  X(OscillatorStatusHandler)               \
  X(OutputControlHwrCrc)                   \
  X(OutputControlHwrDioGroupSingleDevice)  \
  X(OutputControlHwrFanoutBuffer)          \
  X(PldHwdCfam)                            \
  X(PldHwdData)                            \
  X(PldHwdInterfaceLink)                   \
  X(PldHwr)                                \
  X(PllErrorMonitor)                       \
  X(PllHwdIcs842S02)                       \
  X(PllHwdInterfaceLink)                   \
  X(PllPatternAccessDeviceBased)           \
  X(PllSpeedAccessPatternBased)            \
  X(PlugDetectHwrIp)                       \
  X(PowerControl)                          \
  X(PowerSequence)                         \
  X(PowerStep)                             \
  X(Ram)                                   \
  X(RamHwdInterfaceLink)                   \
  X(RamHwdScratchpad)                      \
  X(RamHwr)                                \
  X(RamLink)                               \
  X(RedundantStateTable)                   \
  X(ScratchpadHwaInterfaceLink)            \
  X(Signal)                                \
  X(Slot)                                  \
  X(SoftSwitch)                            \
  X(SpeedPatternConverter)

// Each listed class gets a C-linkage declaration of create<Class>; taking its address in
// kFactories makes a listed but undefined factory fail at link time.
#define KAV_DECLARE_FACTORY(C) extern "C" BuildBase* create##C(void* argument, BaseErrorData& rc);
KAV_TREE_FACTORIES(KAV_DECLARE_FACTORY)
#undef KAV_DECLARE_FACTORY

namespace {

struct FactoryEntry {
  const char* name;
  TreeFactory_t factory;
};

// Expands each class to a name/pointer pair, e.g. Ram gives {"createRam", &createRam}; the string
// is "create" glued to the class name by literal concatenation.
#define KAV_FACTORY_ENTRY(C) {"create" #C, &create##C},
const FactoryEntry kFactories[] = {KAV_TREE_FACTORIES(KAV_FACTORY_ENTRY)};
#undef KAV_FACTORY_ENTRY

// Factories registered at run time.
std::mutex& extraLock() {
  // Function-local statics are built on first use, so callers in other translation units never
  // meet an unconstructed lock or map during static initialization.
  static std::mutex lock;
  return lock;
}
std::map<kavstl::string, TreeFactory_t>& extraFactories() {
  static std::map<kavstl::string, TreeFactory_t> factories;
  return factories;
}

// Compares the kavstl::string against each C string in turn and returns the first match, or
// nullptr when none matches.
TreeFactory_t findListed(const kavstl::string& function) {
  for (const FactoryEntry& e : kFactories)
    if (function == e.name) return e.factory;
  return nullptr;
}

}  // namespace

// The fixed table is consulted first, so the lock is only taken for names it lacks; an unknown
// name gives nullptr.
TreeFactory_t findTreeFactory(const kavstl::string& function) {
  TreeFactory_t listed = findListed(function);
  if (listed != nullptr) return listed;
  std::lock_guard<std::mutex> guard(extraLock());
  auto it = extraFactories().find(function);
  return it != extraFactories().end() ? it->second : nullptr;
}

bool registerTreeFactory(const kavstl::string& function, TreeFactory_t factory) {
  // A null factory, or a name already in the fixed table, is traced and rejected before the map is
  // touched.
  if (factory == nullptr || findListed(function) != nullptr) {
    KAV_TRACE_STR(KAVE, "registerTreeFactory %s refused", function);
    return false;
  }
  std::lock_guard<std::mutex> guard(extraLock());
  // emplace keeps an existing entry, so registering a name a second time returns false and the
  // first factory stays in force.
  bool added = extraFactories().emplace(function, factory).second;
  if (!added) KAV_TRACE_STR(KAVE, "registerTreeFactory %s already registered", function);
  return added;
}

void unregisterTreeFactory(const kavstl::string& function) {
  std::lock_guard<std::mutex> guard(extraLock());
  // Erasing a name that is not in the map does nothing; listed factories live outside the map and
  // so stay in place.
  extraFactories().erase(function);
}

kavstl::vector<kavstl::string> getTreeFactoryNames() {
  kavstl::vector<kavstl::string> names;
  for (const FactoryEntry& e : kFactories) names.push_back(e.name);
  {
    // The lock covers only the copying of the map keys; the sort below runs unlocked.
    std::lock_guard<std::mutex> guard(extraLock());
    for (const auto& e : extraFactories()) names.push_back(e.first);
  }
  // Listed and registered names are merged into one sorted list; a name never appears twice,
  // because registration refuses listed names and the map keys are unique.
  std::sort(names.begin(), names.end());
  return names;
}
