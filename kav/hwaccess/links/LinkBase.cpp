/*
 * Binds a link to the container its scope names and keeps the link's target current. setAttributes
 * reads the scope and the target name, building the name from engine type, hwa id and engine id
 * when targetInstanceName is absent. At INIT_LINK_TREE_ELEMENTS, initContainer binds container
 * scopes at once. Any other scope is looked up as an id-provider key, which turns the link dynamic
 * through a DynamicLinkInfo for that slot. Dynamic links register at INIT_REGISTER_EVENTS and are
 * rebound by the config and unconfig handlers. Every binding goes through setContainer, which runs
 * the subclass's updateLinkTarget and then notifies the DynamicLinkInfo.
 */
#include "kav/hwaccess/links/LinkBase.h"

#include <ostream>

#include "kav/cards/IdProviderAccess.h"
#include "kav/diag/dump_xml_tags.h"
#include "kav/hwaccess/links/DynamicLinkInfo.h"
#include "kav/hwaccess/links/LinkCallBackBase.h"
#include "kav/runtime/IFOSGuard.h"
#include "kav/runtime/KavTrace.h"
#include "kav/runtime/SoftDogInt.h"
#include "kav/tree/config/AttributeInfo.h"
#include "kav/tree/config/AttributeReader.h"
#include "kav/tree/config/BinaryReaderNode.h"
#include "kav/tree/objects/ContainerList.h"
#include "kav/tree/search/InstanceOfCriteria.h"
#include "kav/tree/config/StringIds.h"
#include "kav/tree/config/StringToId.h"

KAV_TREE_CLASS_IMPL(LinkBase, QueryBase)

void LinkBase::dumpTargetLevel(std::ostream& os, unsigned int classId, const kavstl::string& target) const {
  classStartTag(os, classId);
  parameterTagObjectReference(os, "m_target", target);
  classEndTag(os);
  LinkBase::dumpXml(os);
}

void LinkBase::dumpXml(std::ostream& os) const {
  if (!os) return;
  {
    IFOSGuard<const QueryBase> guard(*this);
    classStartTag(os, staticGetClassId());
    parameterTagStringId(os, "m_scopeId", m_scopeId);
    if (m_pDynamicLinkInfo != nullptr)
      parameterTagHex(os, "m_pDynamicLinkInfo.slotId", m_pDynamicLinkInfo->getSlotId());
    else
      parameterTagCString(os, "m_pDynamicLinkInfo", "NULL");
    parameterTagStringId(os, "m_targetInstanceName", m_targetInstanceName);
    parameterTagObjectReference(os, "m_container", m_container.asString());
    classEndTag(os);
  }
  QueryBase::dumpXml(os);
}

namespace {
// Limit handed to SoftDogInt in both event handlers.
const unsigned int kHandlerLimitMs = 1000;
// Only this result makes the target name fall back to the engine attributes.
const unsigned int kAttributeMissing = 0x7145u;
// Returned by initContainer when a container scope finds no container.
const unsigned int kMissingLink = 0x7002u;
}  // namespace

LinkBase::LinkBase() : m_scopeId(0), m_pDynamicLinkInfo(nullptr), m_targetInstanceName(0) {}

// The link owns its DynamicLinkInfo.
LinkBase::~LinkBase() { delete m_pDynamicLinkInfo; }

BaseErrorData LinkBase::setAttributes(const AttributeInfo& info) {
  BaseErrorData rc = QueryBase::setAttributes(info);
  const BinaryReaderNode* local = info.getLocalAttributes();
  if (local == nullptr) return rc;
  rc = getAttributeStringId(&m_scopeId, kav::sid::LINK_SCOPE, *local, false);
  unsigned int name = 0;
  BaseErrorData read = getAttributeStringId(&name, kav::sid::TARGET_INSTANCE_NAME, *local, true);
  // A present target name takes precedence over the engine attributes.
  if (read == 0) {
    m_targetInstanceName = name;
    return rc;
  }
  // Any failure other than a missing attribute is returned, and the name is left as it was.
  if (read != kAttributeMissing) {
    rc = read;
    return rc;
  }
  unsigned int engineType = 0;
  unsigned int hwaId = 0;
  unsigned int engineId = 0;
  rc = getAttributeStringId(&engineType, kav::sid::ENGINE_TYPE, *local, false);
  rc = getAttributeUint32(&hwaId, kav::sid::HWA_ID, *local, false);
  rc = getAttributeUint32(&engineId, kav::sid::LINK_ENGINE_ID, *local, false);
  m_targetInstanceName = get_engine_instance_name_id(engineType, hwaId, engineId);
  return rc;
}

BaseErrorData LinkBase::init(initSequence::Id_t step) {
  BaseErrorData rc = QueryBase::init(step);
  if (step == initSequence::INIT_LINK_TREE_ELEMENTS) {
    rc = initContainer();
  } else if (step == initSequence::INIT_REGISTER_EVENTS) {
    // Bound under the lock: a configuration event handled as soon as the
    // registration stands must not be overwritten by this first binding.
    IFOSGuard<const QueryBase> guard(*this);
    // A static link has nothing to register, because it was bound at the earlier step.
    if (m_pDynamicLinkInfo == nullptr) return rc;
    rc = m_pDynamicLinkInfo->registerEvents();
    // Binds the link to the slot's content as the container list knows it now. Later configure and
    // unconfigure events rebind it.
    setContainer(ContainerList::getContainer(m_pDynamicLinkInfo->getSlotId()));
  }
  return rc;
}

BaseErrorData LinkBase::terminate(terminateSequence::Id_t step) {
  // Deregistering waits for a delivery under way, whose handler here takes
  // this link's lock: neither the deregistration nor the deletion (which
  // deregisters what is left) runs under it. Only the termination thread
  // changes the registrations.
  if (step == terminateSequence::TERM_DEREGISTER_EVENTS) {
    DynamicLinkInfo* info = nullptr;
    {
      IFOSGuard<const QueryBase> guard(*this);
      info = m_pDynamicLinkInfo;
    }
    if (info != nullptr) info->deregisterEvents();
  } else if (step == terminateSequence::TERM_UNLINK_TREE_ELEMENTS) {
    DynamicLinkInfo* info = nullptr;
    {
      IFOSGuard<const QueryBase> guard(*this);
      info = m_pDynamicLinkInfo;
      // The info is cleared under the lock, so handlers and isDynamicLink see a static link before
      // the info is deleted outside the lock.
      m_pDynamicLinkInfo = nullptr;
    }
    delete info;
    // Unbinding clears the target through updateLinkTarget. With the info already gone, no
    // callback runs.
    setContainer(KavPtr<Container>());
  }
  return QueryBase::terminate(step);
}

ErrorData LinkBase::initContainer() {
  ErrorData rc;
  // The nearest Container above this link; both container scopes start from it.
  KavPtr<Container> enclosing =
      seekUp<Container>(KavPtr<const QueryBase>(this), InstanceOfCriteria(Container::staticGetClassId()));
  KavPtr<Container> container;
  // Parent scope takes the next Container above the enclosing one, and stays null when there is no
  // enclosing one.
  if (m_scopeId == kav::sid::SCOPE_PARENT_CONTAINER) {
    if (enclosing != nullptr) {
      container = seekUp<Container>(KavPtr<const QueryBase>(enclosing),
                                    InstanceOfCriteria(Container::staticGetClassId()));
    }
  } else if (m_scopeId == kav::sid::SCOPE_CONTAINER) {
    container = enclosing;
  } else {
    // Any other scope id is an id-provider key whose value is the slot the link follows.
    unsigned int slotId = 0;
    BaseErrorData found = getIdFromProviderUint32(this, m_scopeId, slotId);
    if (found != 0) {
      // The link stays static and without container.
      ErrorData log(BaseErrorData::NO_OVERWRITE, found.getRcWithoutLogFlag());
      log.microcodeLog("kav/LinkBase", __LINE__, "LinkBase: no slot id in provider found.", 2, true);
      KAV_TRACE_STR(KAVE, "LinkBase::initContainer no slot id for %s", get_string_by_id(m_scopeId));
      return rc;
    }
    IFOSGuard<const QueryBase> guard(*this);
    delete m_pDynamicLinkInfo;
    // A repeated call replaces the earlier info. The dynamic link stays unbound until
    // INIT_REGISTER_EVENTS.
    m_pDynamicLinkInfo = new DynamicLinkInfo(this, slotId);
    return rc;
  }
  // For container scopes a missing container is an error, yet the link is still bound to null so
  // that its target is cleared.
  if (container == nullptr) {
    KAV_TRACE_STR(KAVE, "LinkBase::initContainer no container for scope %s", get_string_by_id(m_scopeId));
    rc = kMissingLink;
  }
  setContainer(container);
  return rc;
}

void LinkBase::setContainer(KavPtr<Container> container) {
  IFOSGuard<const QueryBase> guard(*this);
  // updateLinkTarget takes this same lock again while it is held here.
  m_container = container;
  updateLinkTarget();
  // Notified after the target is updated, so the callback sees the new target.
  if (m_pDynamicLinkInfo != nullptr) m_pDynamicLinkInfo->valueChanged();
}

KavPtr<Container> LinkBase::getContainer() const {
  IFOSGuard<const QueryBase> guard(*this);
  return m_container;
}

void LinkBase::handleConfigEvent(const ConfigChangeEvent& event) {
  IFOSGuard<const QueryBase> guard(*this);
  SoftDogInt dog(kHandlerLimitMs, "handleConfigEvent");
  // Typed registrations are served before the container list (an
  // any-registration) hears of the same event, so the list may not know the
  // slot's content yet: the slot is configured, so look it up in the tree.
  KavPtr<Container> container = ContainerList::getContainer(event.getSlotId());
  if (container == nullptr) container = ContainerList::getInstance()->lookup(event.getSlotId());
  setContainer(container);
}

void LinkBase::handleUnconfigEvent(const ConfigChangeEvent&) {
  IFOSGuard<const QueryBase> guard(*this);
  SoftDogInt dog(kHandlerLimitMs, "handleUnconfigEvent");
  setContainer(KavPtr<Container>());
}

bool LinkBase::registerCallBack(LinkCallBackBase& callBack) {
  IFOSGuard<const QueryBase> guard(*this);
  // A static link stores no callback and reports false.
  if (m_pDynamicLinkInfo == nullptr) return false;
  return m_pDynamicLinkInfo->registerCallBack(callBack);
}

void LinkBase::deleteCallBack() {
  IFOSGuard<const QueryBase> guard(*this);
  if (m_pDynamicLinkInfo != nullptr) m_pDynamicLinkInfo->deleteCallBack();
}

bool LinkBase::isDynamicLink() const {
  IFOSGuard<const QueryBase> guard(*this);
  return m_pDynamicLinkInfo != nullptr;
}

unsigned int LinkBase::getDynamicSlotId() const {
  IFOSGuard<const QueryBase> guard(*this);
  return m_pDynamicLinkInfo != nullptr ? m_pDynamicLinkInfo->getSlotId() : 0xFFFFFFFFu;
}
