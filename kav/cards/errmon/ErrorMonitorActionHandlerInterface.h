// What an ErrorMonitor does about confirmed errors: it gets the infos of all
// of the monitor's resources at once (those with a monitor state other than
// 0 had an error).
#ifndef KAV_CARDS_ERRMON_ERRORMONITORACTIONHANDLERINTERFACE_H
#define KAV_CARDS_ERRMON_ERRORMONITORACTIONHANDLERINTERFACE_H

#include "kav/cards/errmon/ErrorResourceInfo.h"
#include "kav/tree/errors/ErrorData.h"
#include "kav/tree/objects/QueryBase.h"
#include "kav/tree/objects/TreeClassMacros.h"
#include "kav/tree/objects/kavstl.h"

class KAV_EXPORT ErrorMonitorActionHandlerInterface : public QueryBase {
  KAV_TREE_CLASS(ErrorMonitorActionHandlerInterface)

 public:
  ErrorMonitorActionHandlerInterface();
  ~ErrorMonitorActionHandlerInterface() override;
  void dumpXml(std::ostream& os) const override;

  virtual ErrorData handleAction(const kavstl::list<ErrorResourceInfo>& infos) = 0;
  // Clears what the handler keeps of earlier errors.
  virtual ErrorData resetErrorCondition() = 0;
};

#endif
