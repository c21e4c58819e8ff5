/*
 * Keeps a resource's ErrorResourceInfo and its monitor pointer, both read and written only under
 * the object's lock. performCallback passes the info to the monitor's callBack while still holding
 * that lock, and a resource without a monitor only traces. At the INIT_VARIABLES step the info
 * takes the resource's instance id as its name.
 */
#include "kav/cards/errmon/ErrorMonitorResourceInterface.h"

#include <ostream>

#include "kav/cards/errmon/ErrorMonitor.h"
#include "kav/diag/dump_xml_tags.h"
#include "kav/runtime/IFOSGuard.h"
#include "kav/runtime/KavTrace.h"

KAV_TREE_CLASS_IMPL(ErrorMonitorResourceInterface, QueryBase)

void ErrorMonitorResourceInterface::dumpXml(std::ostream& os) const {
  // A stream that has already failed gets nothing, not even the base class's part.
  if (!os) return;
  {
    IFOSGuard<const QueryBase> guard(*this);
    classStartTag(os, staticGetClassId());
    parameterTagStringId(os, "m_info.instanceStringId", m_info.getInstanceStringId());
    parameterTagDec(os, "m_info.interruptTime", m_info.getInterruptTime());
    parameterTagDec(os, "m_info.notifyTime", m_info.getNotifyTime());
    parameterTagDec(os, "m_info.monitorState", m_info.getMonitorState());
    parameterTagObjectReference(os, "m_pMonitor",
                                KavPtr<const QueryBase>(static_cast<const QueryBase*>(m_pMonitor)).asString());
    classEndTag(os);
  }
  // The base class's part is written after the guard's scope has closed.
  QueryBase::dumpXml(os);
}

ErrorMonitorResourceInterface::ErrorMonitorResourceInterface() : m_pMonitor(nullptr) {}

ErrorMonitorResourceInterface::~ErrorMonitorResourceInterface() {}

BaseErrorData ErrorMonitorResourceInterface::init(initSequence::Id_t step) {
  // The base init runs for every step, and its result is returned unchanged.
  BaseErrorData rc = QueryBase::init(step);
  if (step == initSequence::INIT_VARIABLES) {
    IFOSGuard<const QueryBase> guard(*this);
    m_info.setInstanceStringId(getInstanceId());
  }
  return rc;
}

ErrorResourceInfo ErrorMonitorResourceInterface::getErrorResourceInfo() const {
  IFOSGuard<const QueryBase> guard(*this);
  return m_info;
}

void ErrorMonitorResourceInterface::registerCallback(ErrorMonitor* monitor) {
  IFOSGuard<const QueryBase> guard(*this);
  // A later registration replaces the earlier monitor. After deregisterCallback sets null,
  // performCallback only traces.
  m_pMonitor = monitor;
}

void ErrorMonitorResourceInterface::deregisterCallback() {
  IFOSGuard<const QueryBase> guard(*this);
  m_pMonitor = nullptr;
}

bool ErrorMonitorResourceInterface::hasCallback() const {
  IFOSGuard<const QueryBase> guard(*this);
  return m_pMonitor != nullptr;
}

void ErrorMonitorResourceInterface::performCallback(const ErrorResourceInfo& info) {
  // Under the lock, which the monitor shares: it cannot deregister meanwhile.
  IFOSGuard<const QueryBase> guard(*this);
  if (m_pMonitor == nullptr) {
    KAV_TRACE(KAVT, "ErrorMonitorResourceInterface::performCallback slot=0x%08X no monitor", getSlotId());
    return;
  }
  m_pMonitor->callBack(info);
}
