// The end of an ErrorMonitor's delay, on the job thread: the errors
// confirmed meanwhile are acted on together.
#ifndef KAV_CARDS_ERRMON_ERRORMONITORDELAYJOB_H
#define KAV_CARDS_ERRMON_ERRORMONITORDELAYJOB_H

#include "kav/cards/errmon/ErrorMonitor.h"
#include "kav/runtime/TimedJob.h"
#include "kav/tree/objects/KavPtr.h"

class ErrorMonitorDelayJob : public TimedJob {
 public:
  explicit ErrorMonitorDelayJob(const KavPtr<ErrorMonitor>& monitor);
  ~ErrorMonitorDelayJob() override;
  // The monitor's performAction(); nothing once the monitor is deleted.
  void execute() override;

 private:
  KavPtr<ErrorMonitor> m_pMonitor;
};

#endif
