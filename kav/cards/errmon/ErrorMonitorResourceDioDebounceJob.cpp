/*
 * At the end of a debounce time, execute() passes the job's own id to the resource's debounce(); a
 * null or deleted resource gets nothing.
 */
#include "kav/cards/errmon/ErrorMonitorResourceDioDebounceJob.h"

ErrorMonitorResourceDioDebounceJob::ErrorMonitorResourceDioDebounceJob(const KavPtr<ErrorMonitorResourceDio>& resource)
    : m_pResource(resource) {}

ErrorMonitorResourceDioDebounceJob::~ErrorMonitorResourceDioDebounceJob() {}

void ErrorMonitorResourceDioDebounceJob::execute() {
  if (m_pResource == nullptr || m_pResource->isDeleted()) return;
  m_pResource->debounce(getJobId());
}
