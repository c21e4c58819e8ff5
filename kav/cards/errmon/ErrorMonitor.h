// The coordinator of a card's error signals: its resources (the
// ErrorMonitorResourceInterface hidden children, one per signal) debounce
// their signals and report a confirmed error here; the first report starts
// the monitor's delay, and when it has passed the action handler (its single
// ErrorMonitorActionHandlerInterface child) gets the infos of every
// resource at once, so that errors of several signals close together make
// one action. The confirmed resources are then reset and, while re-enables
// remain, enabled again; after that they stay off until the next power-on.
//
// Power sequences switch it (signal InterruptControlSequence): on resets
// and enables every resource with a fresh count of re-enables, off disables
// them. A card found activated when it is built (a restart of the library)
// is switched on as by its power-on, one found deactivated off.
#ifndef KAV_CARDS_ERRMON_ERRORMONITOR_H
#define KAV_CARDS_ERRMON_ERRORMONITOR_H

#include "kav/cards/PowerControllable.h"
#include "kav/cards/errmon/ErrorMonitorActionHandlerInterface.h"
#include "kav/cards/errmon/ErrorMonitorResourceInterface.h"
#include "kav/tree/objects/KavPtr.h"
#include "kav/tree/objects/kavstl.h"

class KAV_EXPORT ErrorMonitor : public PowerControllable {
  KAV_TREE_CLASS(ErrorMonitor)

 public:
  // The time-out of the delay job.
  static const unsigned int kDelayJobAbendMs = 40000;

  ErrorMonitor();
  ~ErrorMonitor() override;
  void dumpXml(std::ostream& os) const override;

  // Delay in ms (69), number of re-enables (156), enable on start-up (83:
  // yes or no, else 0x7013).
  BaseErrorData setAttributes(const AttributeInfo& info) override;
  // 3 collects the action handler (none: 0x7410, several: 0x7411) and the
  // resources; 7 registers as the resources' callback and, when enabled on
  // start-up, enables them.
  BaseErrorData init(initSequence::Id_t step) override;
  // 2 deregisters and drops a pending delay, 5 releases the children.
  BaseErrorData terminate(terminateSequence::Id_t step) override;

  // Signal InterruptControlSequence only (else 0x7002): off disables every
  // resource; on restores the re-enables, resets the handler and every
  // resource and enables them. Other switch ids: 0x7002.
  ErrorData switchForPwrCtrl(unsigned int signalName, unsigned int switchId) override;

  ErrorData enable();
  ErrorData disable();
  ErrorData resetErrorCondition();
  // A resource's confirmed error: starts the delay unless it runs.
  void callBack(const ErrorResourceInfo& info);
  // The end of the delay job jobId (0: unconditionally): the handler's
  // action, then the confirmed resources reset and, while re-enables
  // remain, enabled. A job replaced meanwhile does nothing.
  ErrorData performAction(unsigned int jobId = 0);

  unsigned int getDelayMsec() const { return m_delayMsec; }
  unsigned int getNumReEnable() const { return m_numReEnable; }
  unsigned int getRemainingReEnables() const;
  bool getEnableOnStartup() const { return m_enableOnStartup; }
  bool isDelayRunning() const;
  kavstl::vector<KavPtr<ErrorMonitorResourceInterface>> getResources() const;
  KavPtr<ErrorMonitorActionHandlerInterface> getActionHandler() const;

  // Direct set-up (tests).
  void setParameters(unsigned int delayMsec, unsigned int numReEnable, bool enableOnStartup);

 private:
  ErrorData linkChildren();
  void releaseChildren();

  unsigned int m_delayMsec;
  unsigned int m_numReEnable;
  unsigned int m_cntrReEnable;
  bool m_enableOnStartup;
  bool m_delayRunning;
  unsigned int m_delayJobId;
  kavstl::map<unsigned int, KavPtr<ErrorMonitorResourceInterface>> m_resources;
  KavPtr<ErrorMonitorActionHandlerInterface> m_actionHandler;
};

extern "C" KAV_EXPORT BuildBase* createErrorMonitor(void* argument, BaseErrorData& error);

#endif
