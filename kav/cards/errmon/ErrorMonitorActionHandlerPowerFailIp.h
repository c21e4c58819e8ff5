// The action on a card's power-fail signals: the card's power-fail flag is
// set in its FRU state table (the card set then reports the card as power
// failed), the clock debug data are collected, and the oscillator status
// handler gets an error naming each resource that saw the failure:
//   "SlotId=0x<slot> - PowerFail!" and per resource its name,
//   " detects an occurence at: " <interrupt time>, " and notifies at: "
//   <notify time>, " actual state is " <monitor state>.
#ifndef KAV_CARDS_ERRMON_ERRORMONITORACTIONHANDLERPOWERFAILIP_H
#define KAV_CARDS_ERRMON_ERRORMONITORACTIONHANDLERPOWERFAILIP_H

#include "kav/cards/FruStateTable.h"
#include "kav/cards/errmon/ErrorMonitorActionHandlerInterface.h"
#include "kav/tree/objects/KavPtr.h"

class KAV_EXPORT ErrorMonitorActionHandlerPowerFailIp : public ErrorMonitorActionHandlerInterface {
  KAV_TREE_CLASS(ErrorMonitorActionHandlerPowerFailIp)

 public:
  ErrorMonitorActionHandlerPowerFailIp();
  ~ErrorMonitorActionHandlerPowerFailIp() override;
  void dumpXml(std::ostream& os) const override;

  // Nothing happens unless one of the infos had an error. The result is
  // that of setting the flag.
  ErrorData handleAction(const kavstl::list<ErrorResourceInfo>& infos) override;
  // Nothing to clear: succeeds.
  ErrorData resetErrorCondition() override;

  // The report's text for the infos.
  static kavstl::string describe(unsigned int slotId, const kavstl::list<ErrorResourceInfo>& infos);

 private:
  // The FRU state table of the handler's slot (null when it has none).
  KavPtr<FruStateTable> fruStateTable() const;
};

extern "C" KAV_EXPORT BuildBase* createErrorMonitorActionHandlerPowerFailIp(void* argument, BaseErrorData& error);

#endif
