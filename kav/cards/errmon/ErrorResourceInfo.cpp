/*
 * Construction and clear() both zero the name id and both times and set the state to IDLE;
 * getInstanceString() looks the name id up as text.
 */
#include "kav/cards/errmon/ErrorResourceInfo.h"

#include "kav/tree/config/StringToId.h"

ErrorResourceInfo::ErrorResourceInfo() : m_instanceStringId(0), m_interruptTime(0), m_notifyTime(0), m_monitorState(IDLE) {}

void ErrorResourceInfo::clear() {
  m_instanceStringId = 0;
  m_interruptTime = 0;
  m_notifyTime = 0;
  m_monitorState = IDLE;
}

kavstl::string ErrorResourceInfo::getInstanceString() const { return get_string_by_id(m_instanceStringId); }
