/*
 * Base tree object that turns an engine list into hardware-access objects through the derived
 * class's createEngine. At INIT_OPEN_ENGINES it creates the default engines, and at
 * INIT_WRITE_HWA_CONFIG it builds a temporary configuration subtree under itself, uses that
 * subtree's IoMuxConfigurator and EngineProvider, and then terminates it. Derived classes share
 * m_errorLogged through logOnce.
 */
#include "kav/hwaccess/fsi/HwaFactoryBase.h"

#include <ostream>

#include "kav/cards/FruIdProviderInterface.h"
#include "kav/diag/dump_xml_tags.h"
#include "kav/hwaccess/fsi/EngineProvider.h"
#include "kav/hwaccess/pld/IoMuxConfigurator.h"
#include "kav/hwaccess/pld/IoMuxHwaInterface.h"
#include "kav/runtime/IFOSGuard.h"
#include "kav/runtime/KavTrace.h"
#include "kav/tree/config/AttributeInfo.h"
#include "kav/tree/config/AttributeReader.h"
#include "kav/tree/config/BinaryReaderNode.h"
#include "kav/tree/config/BuildBase.h"
#include "kav/tree/objects/Container.h"
#include "kav/tree/objects/Facade.h"
#include "kav/tree/search/InstanceOfCriteria.h"
#include "kav/tree/config/StringIds.h"
#include "kav/tree/config/StringToId.h"
#include "kav/tree/objects/TreeSearch.h"

KAV_TREE_CLASS_IMPL(HwaFactoryBase, AtomicBase)

void HwaFactoryBase::dumpXml(std::ostream& os) const {
  if (!os) return;
  {
    IFOSGuard<const QueryBase> guard(*this);
    classStartTag(os, staticGetClassId());
    parameterTagBool(os, "m_errorLogged", m_errorLogged != 0);
    parameterTagHex(os, "m_hwaId", static_cast<unsigned int>(m_hwaId));
    classEndTag(os);
  }
  AtomicBase::dumpXml(os);
}

namespace {
const unsigned int kMissingPointer = 0x7000u;
const unsigned int kNoIoMuxConfigurator = 0x7384u;
const unsigned int kAttributeMissing = 0x7145u;
}  // namespace

// m_hwaId keeps 0xFFFFFFFF when the configuration has no hwaId attribute.
HwaFactoryBase::HwaFactoryBase() : m_errorLogged(0), m_hwaId(0xFFFFFFFFu) {}

HwaFactoryBase::~HwaFactoryBase() {}

BaseErrorData HwaFactoryBase::setAttributes(const AttributeInfo& info) {
  BaseErrorData rc = AtomicBase::setAttributes(info);
  const BinaryReaderNode* local = info.getLocalAttributes();
  if (local == nullptr) return rc;
  unsigned int value = 0;
  // A missing hwaId (kAttributeMissing) keeps both the default and the base's result; any other
  // failing read replaces that result, and only a successful read sets m_hwaId.
  BaseErrorData read = getAttributeUint32(&value, kav::sid::HWA_ID, *local, true);
  if (read == 0) {
    m_hwaId = value;
  } else if (read != kAttributeMissing) {
    rc = read;
  }
  return rc;
}

BaseErrorData HwaFactoryBase::init(initSequence::Id_t step) {
  BaseErrorData rc = AtomicBase::init(step);
  if (step == initSequence::INIT_OPEN_ENGINES) {
    rc = initLinkIdentifier();
    rc = createDefaultEngines();
  } else if (step == initSequence::INIT_WRITE_HWA_CONFIG) {
    rc = writeHwaConfig();
  }
  return rc;
}

ErrorData HwaFactoryBase::initLinkIdentifier() { return ErrorData(); }

ErrorData HwaFactoryBase::createDefaultEngines() {
  kavstl::set<EngineInfo> engines;
  // Logical id 0 of each of the three types goes into one set, so a single createEngine call asks
  // for all three.
  engines.insert(EngineInfo(EngineInfo::ENGINE_I2C, 0));
  engines.insert(EngineInfo(EngineInfo::ENGINE_SCRATCHPAD, 0));
  engines.insert(EngineInfo(EngineInfo::ENGINE_IOMUX, 0));
  return createEngine(engines);
}

void HwaFactoryBase::logOnce(ErrorData& err) {
  // The flag stays 0 until the first error, which is logged with this object as both dump root and
  // origin; each later error is only marked logged.
  if (m_errorLogged == 0) {
    m_errorLogged = 1;
    err.logSynchron("", "", KavPtr<const QueryBase>(this), KavPtr<const QueryBase>(this));
  } else {
    err.setLogState(BaseErrorData::LOG_STATE_LOGGED);
  }
}

ErrorData HwaFactoryBase::writeHwaConfig() {
  IFOSGuard<const QueryBase> guard(*this);
  ErrorData rc;
  // The provider is looked for only below the nearest enclosing Container; with no container the
  // provider stays null and the method returns kMissingPointer.
  KavPtr<Container> container =
      seekUp<Container>(KavPtr<const QueryBase>(this), InstanceOfCriteria(Container::staticGetClassId()));
  KavPtr<FruIdProviderInterface> provider;
  if (container != nullptr) {
    provider = collectClasstypeInSubTree<FruIdProviderInterface>(KavPtr<const QueryBase>(container), true)
                   .getSingleton(false);
  }
  if (provider == nullptr) {
    // Without the card's identity there is no configuration to read.
    KAV_TRACE(KAVE, "HwaFactoryBase::writeHwaConfig no FRU-id provider hwaId=%u slot=0x%08X container=%u", m_hwaId,
              getSlotId(), container != nullptr ? 1u : 0u);
    rc = kMissingPointer;
    rc.addDataToErrorBuffer("HwaFactoryBase::writeHwaConfig: no card id provider in the enclosing container");
    return rc;
  }

  kavstl::string cardType;
  kavstl::string hardwareLevel;
  // An unreadable identity still names a configuration (the provider's
  // fallback text); its failure stays the result.
  rc = provider->getCardTypeString(cardType);
  rc = provider->getHdwLvlString(hardwareLevel);
  // The name joins the card type and the HWA_CONFIG_NAME string indexed by m_hwaId with an
  // underscore.
  const kavstl::string topName =
      cardType + "_" + get_string_by_id(get_indexed_string_id(kav::sid::HWA_CONFIG_NAME, m_hwaId, 1));
  KAV_TRACE_STR(KAVT, "HwaFactoryBase::writeHwaConfig %s slot=0x%08X", topName, getSlotId());

  BuildBase* top = nullptr;
  {
    Facade facade;
    rc = facade.buildTree(topName, hardwareLevel, &top, nullptr);
  }
  if (top == nullptr || top->getQueryBase() == nullptr) {
    KAV_TRACE_STR(KAVT, "HwaFactoryBase::writeHwaConfig nothing built for %s", topName);
    return rc;
  }
  KavPtr<QueryBase> subtree(top->getQueryBase());
  // The built subtree hangs under this object while it is searched and used, until
  // terminateSubTreeAndAddToGarbageCollector at the end.
  subtree->setParent(KavPtr<QueryBase>(this));

  KavPtr<IoMuxHwaInterface> ioMux;
  for (const KavPtr<QueryBase>& child : getChildren())
    if (ioMux == nullptr && child->isInstanceOf(IoMuxHwaInterface::staticGetClassId()))
      ioMux = KavPtr<IoMuxHwaInterface>(child);
  if (ioMux != nullptr) {
    KavPtr<IoMuxConfigurator> configurator =
        collectClasstypeInSubTree<IoMuxConfigurator>(KavPtr<const QueryBase>(subtree), true).getSingleton(false);
    if (configurator == nullptr) {
      KAV_TRACE(KAVE, "HwaFactoryBase::writeHwaConfig no single IoMuxConfigurator slot=0x%08X", getSlotId());
      rc = kNoIoMuxConfigurator;
    } else {
      rc = configurator->configIoMux(ioMux);
    }
  }

  KavPtr<EngineProvider> engineProvider =
      collectClasstypeInSubTree<EngineProvider>(KavPtr<const QueryBase>(subtree), true).getSingleton(true);
  if (engineProvider != nullptr) {
    kavstl::set<EngineInfo> engines;
    engineProvider->getEngineConfig(engines);
    rc = createEngine(engines);
  }

  // Once a subtree exists, it is torn down here whatever the earlier steps returned, and this
  // call's result becomes the method's result.
  rc = subtree->terminateSubTreeAndAddToGarbageCollector();
  return rc;
}
