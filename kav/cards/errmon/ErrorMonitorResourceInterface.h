// One watched error source of an ErrorMonitor (a digital input, say): it
// debounces its signal on its own and hands a confirmed error to the
// monitor that registered as its callback.
//
// The resource is a child of its monitor and shares the monitor's lock.
#ifndef KAV_CARDS_ERRMON_ERRORMONITORRESOURCEINTERFACE_H
#define KAV_CARDS_ERRMON_ERRORMONITORRESOURCEINTERFACE_H

#include "kav/cards/errmon/ErrorResourceInfo.h"
#include "kav/tree/errors/ErrorData.h"
#include "kav/tree/objects/QueryBase.h"
#include "kav/tree/objects/TreeClassMacros.h"

class ErrorMonitor;

class KAV_EXPORT ErrorMonitorResourceInterface : public QueryBase {
  KAV_TREE_CLASS(ErrorMonitorResourceInterface)

 public:
  ErrorMonitorResourceInterface();
  ~ErrorMonitorResourceInterface() override;
  void dumpXml(std::ostream& os) const override;

  // Step 4 names the info after the resource's instance.
  BaseErrorData init(initSequence::Id_t step) override;

  // Starts watching for the error (the info cleared but for its name).
  virtual ErrorData enable() = 0;
  // Stops watching.
  virtual ErrorData disable() = 0;
  // Clears the condition the hardware latched for the error.
  virtual ErrorData resetMonitorCondition() = 0;
  // A copy of the info, taken under the lock.
  virtual ErrorResourceInfo getErrorResourceInfo() const;

  void registerCallback(ErrorMonitor* monitor);
  void deregisterCallback();
  bool hasCallback() const;
  // Hands a confirmed error to the monitor (nothing without one).
  void performCallback(const ErrorResourceInfo& info);

 protected:
  // Guarded by the lock.
  ErrorResourceInfo m_info;

 private:
  ErrorMonitor* m_pMonitor;
};

#endif
