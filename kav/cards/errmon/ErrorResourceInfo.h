// What an error monitor resource knows of its error: the resource's
// instance name, when the signal became active (interrupt time), when the
// error was confirmed (notify time), both in milliseconds of the resource's
// clock, and the resource's monitor state. A plain value, copied to the
// monitor and its action handler.
#ifndef KAV_CARDS_ERRMON_ERRORRESOURCEINFO_H
#define KAV_CARDS_ERRMON_ERRORRESOURCEINFO_H

#include <cstdint>

#include "kav/tree/objects/KavExport.h"
#include "kav/tree/objects/kavstl.h"

class KAV_EXPORT ErrorResourceInfo {
 public:
  // 0 idle, 1 active and debouncing, 2 confirmed.
  enum States : unsigned int { IDLE = 0, ACTIVE = 1, CONFIRMED = 2 };

  ErrorResourceInfo();

  // Every field 0.
  void clear();
  // The text of the instance string id.
  kavstl::string getInstanceString() const;

  unsigned int getInstanceStringId() const { return m_instanceStringId; }
  void setInstanceStringId(unsigned int id) { m_instanceStringId = id; }
  uint64_t getInterruptTime() const { return m_interruptTime; }
  void setInterruptTime(uint64_t ms) { m_interruptTime = ms; }
  uint64_t getNotifyTime() const { return m_notifyTime; }
  void setNotifyTime(uint64_t ms) { m_notifyTime = ms; }
  States getMonitorState() const { return m_monitorState; }
  void setMonitorState(States state) { m_monitorState = state; }

 private:
  unsigned int m_instanceStringId;
  uint64_t m_interruptTime;
  uint64_t m_notifyTime;
  States m_monitorState;
};

#endif
