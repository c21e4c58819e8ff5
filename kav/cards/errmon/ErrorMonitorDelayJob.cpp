/*
 * Calls the monitor's performAction with this job's own id when the delay ends, so that a job
 * replaced meanwhile does nothing there, and traces a failing result.
 */
#include "kav/cards/errmon/ErrorMonitorDelayJob.h"

#include "kav/runtime/KavTrace.h"

ErrorMonitorDelayJob::ErrorMonitorDelayJob(const KavPtr<ErrorMonitor>& monitor) : m_pMonitor(monitor) {}

ErrorMonitorDelayJob::~ErrorMonitorDelayJob() {}

void ErrorMonitorDelayJob::execute() {
  if (m_pMonitor == nullptr || m_pMonitor->isDeleted()) return;
  const ErrorData rc = m_pMonitor->performAction(getJobId());
  if (rc != 0)
    KAV_TRACE(KAVE, "ErrorMonitorDelayJob slot=0x%08X rc=0x%08X", m_pMonitor->getSlotId(), rc.getRc());
}
