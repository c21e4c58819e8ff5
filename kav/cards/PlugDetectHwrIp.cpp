/*
 * Detector whose state is pushed in from outside through setPlugState. It keeps the last state and
 * an armed direction, both under the object's guard. An event is sent when the state matches the
 * armed direction, either at the moment of the change or at the moment of arming. It starts
 * UNPLUGGED and waiting for an unplug, so nothing is reported until enablePlug.
 */
#include "kav/cards/PlugDetectHwrIp.h"

#include <ostream>

#include "kav/diag/dump_xml_tags.h"
#include "kav/runtime/IFOSGuard.h"
#include "kav/runtime/KavTrace.h"

KAV_TREE_CLASS_IMPL(PlugDetectHwrIp, PlugDetectHwrInterface)

void PlugDetectHwrIp::dumpXml(std::ostream& os) const {
  if (!os) return;
  {
    IFOSGuard<const QueryBase> guard(*this);
    classStartTag(os, staticGetClassId());
    parameterTagDec(os, "m_plugState", m_plugState);
    parameterTagBool(os, "m_plugArmed", m_plugArmed != 0);
    classEndTag(os);
  }
  PlugDetectHwrInterface::dumpXml(os);
}

PlugDetectHwrIp::PlugDetectHwrIp() : m_plugState(UNPLUGGED), m_plugArmed(0) {}

PlugDetectHwrIp::~PlugDetectHwrIp() {}

BaseErrorData PlugDetectHwrIp::enablePlug() {
  IFOSGuard<const QueryBase> guard(*this);
  // Acts only when switching from waiting for an unplug, so a repeated enablePlug sends nothing
  // again.
  if (m_plugArmed == 0) {
    m_plugArmed = 1;
    // A plug held from before arming is reported now. For example, setPlugState(PLUGGED) while
    // m_plugArmed is 0 sends nothing; the later enablePlug sets 1 and sends the plug event.
    if (m_plugState == PLUGGED) sendPlugEvent();
  }
  return BaseErrorData();
}

BaseErrorData PlugDetectHwrIp::enableUnplug() {
  IFOSGuard<const QueryBase> guard(*this);
  if (m_plugArmed == 1) {
    m_plugArmed = 0;
    // Mirror case: a card already gone when the detector switches to waiting for an unplug is
    // reported at once.
    if (m_plugState == UNPLUGGED) sendUnplugEvent();
  }
  return BaseErrorData();
}

BaseErrorData PlugDetectHwrIp::readPlugState(plugState_t& state) const {
  IFOSGuard<const QueryBase> guard(*this);
  state = m_plugState;
  return BaseErrorData();
}

BaseErrorData PlugDetectHwrIp::setPlugState(plugState_t state) {
  IFOSGuard<const QueryBase> guard(*this);
  KAV_TRACE(KAVT, "PlugDetectHwrIp::setPlugState slot=0x%08X id=%u state=%u old=%u armed=%u", getSlotId(),
            getPlugDetectId(), state, m_plugState, m_plugArmed);
  // An unchanged state sends no event, even when the detector is armed for it.
  if (state == m_plugState) return BaseErrorData();
  m_plugState = state;
  if (state == PLUGGED && m_plugArmed == 1) {
    sendPlugEvent();
  } else if (state == UNPLUGGED && m_plugArmed == 0) {
    sendUnplugEvent();
  }
  return BaseErrorData();
}

bool PlugDetectHwrIp::isWaitingForPlug() const {
  IFOSGuard<const QueryBase> guard(*this);
  return m_plugArmed == 1;
}

BuildBase* createPlugDetectHwrIp(void*, BaseErrorData&) { return (new PlugDetectHwrIp())->getBuildInterface(); }
