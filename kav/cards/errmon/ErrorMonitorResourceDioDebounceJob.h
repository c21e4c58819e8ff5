// The end of an ErrorMonitorResourceDio's debounce time, on the job thread.
#ifndef KAV_CARDS_ERRMON_ERRORMONITORRESOURCEDIODEBOUNCEJOB_H
#define KAV_CARDS_ERRMON_ERRORMONITORRESOURCEDIODEBOUNCEJOB_H

#include "kav/cards/errmon/ErrorMonitorResourceDio.h"
#include "kav/runtime/TimedJob.h"
#include "kav/tree/objects/KavPtr.h"

class ErrorMonitorResourceDioDebounceJob : public TimedJob {
 public:
  explicit ErrorMonitorResourceDioDebounceJob(const KavPtr<ErrorMonitorResourceDio>& resource);
  ~ErrorMonitorResourceDioDebounceJob() override;
  // The resource's debounce(); nothing once the resource is deleted.
  void execute() override;

 private:
  KavPtr<ErrorMonitorResourceDio> m_pResource;
};

#endif
