/*
 * Acts on the confirmed errors of a card's power-fail resources. handleAction counts the infos
 * whose monitor state is not idle and stops when there are none. Otherwise it builds the report
 * text with describe, looks up the FRU state table of its slot through fruStateTable and sets its
 * power-fail flag there. It then sends the text to the oscillator status handler as an error. A
 * missing table or status handler is traced, and the other steps still run.
 */
#include "kav/cards/errmon/ErrorMonitorActionHandlerPowerFailIp.h"

#include <cstdio>
#include <ostream>

#include "kav/clock/osc/OscillatorStatusHandler.h"
#include "kav/diag/dump_xml_tags.h"
#include "kav/runtime/KavTrace.h"
#include "kav/tree/objects/Container.h"
#include "kav/tree/objects/ContainerList.h"
#include "kav/tree/objects/TreeSearch.h"
#include "kav/tree/search/InstanceOfCriteria.h"
#include "kav/tree/search/SlotIdCriteria.h"

KAV_TREE_CLASS_IMPL(ErrorMonitorActionHandlerPowerFailIp, ErrorMonitorActionHandlerInterface)

void ErrorMonitorActionHandlerPowerFailIp::dumpXml(std::ostream& os) const {
  if (!os) return;
  classStartTag(os, staticGetClassId());
  classEndTag(os);
  ErrorMonitorActionHandlerInterface::dumpXml(os);
}

ErrorMonitorActionHandlerPowerFailIp::ErrorMonitorActionHandlerPowerFailIp() {}

ErrorMonitorActionHandlerPowerFailIp::~ErrorMonitorActionHandlerPowerFailIp() {}

kavstl::string ErrorMonitorActionHandlerPowerFailIp::describe(unsigned int slotId,
                                                              const kavstl::list<ErrorResourceInfo>& infos) {
  // Holds the head line. For slot 0x1A it is "SlotId=0x0000001A - PowerFail!", 30 characters plus
  // the terminator, so 48 bytes are enough for any slot id.
  char head[48];
  std::snprintf(head, sizeof(head), "SlotId=0x%08X - PowerFail!", slotId);
  kavstl::string text(head);
  for (const ErrorResourceInfo& info : infos) {
    // Idle resources had no error and are left out, so the text gets one extra line for each
    // resource that saw the failure.
    if (info.getMonitorState() == ErrorResourceInfo::IDLE) continue;
    text += "\n";
    text += info.getInstanceString();
    text += " detects an occurence at: " + std::to_string(info.getInterruptTime());
    text += " and notifies at: " + std::to_string(info.getNotifyTime());
    // The monitor state is written as its number, not as a name.
    text += " actual state is " + std::to_string(static_cast<unsigned int>(info.getMonitorState()));
  }
  return text;
}

KavPtr<FruStateTable> ErrorMonitorActionHandlerPowerFailIp::fruStateTable() const {
  const unsigned int slotId = getSlotId();
  // The slot's content while it is configured, else the handler's own
  // container.
  KavPtr<Container> container = ContainerList::getContainer(slotId);
  if (container == nullptr)
    container = seekUp<Container>(KavPtr<const QueryBase>(this), InstanceOfCriteria(Container::staticGetClassId()));
  if (container == nullptr) return KavPtr<FruStateTable>();
  ExecList<FruStateTable> tables = collectClasstypeInSubTree<FruStateTable>(KavPtr<const QueryBase>(container), true);
  // Keeps only the tables whose slot id matches the handler's slot.
  tables.keepAllForCriteria(SlotIdCriteria(slotId, 0xFFFFFFFFu));
  return tables.getSingleton(true);
}

ErrorData ErrorMonitorActionHandlerPowerFailIp::handleAction(const kavstl::list<ErrorResourceInfo>& infos) {
  ErrorData rc;
  unsigned int active = 0;
  for (const ErrorResourceInfo& info : infos)
    if (info.getMonitorState() != ErrorResourceInfo::IDLE) ++active;
  KAV_TRACE(KAVT, "ErrorMonitorActionHandlerPowerFailIp::handleAction slot=0x%08X active=%u of %u", getSlotId(), active,
            static_cast<unsigned int>(infos.size()));
  // With no active info this returns success without setting a flag or sending a report.
  if (active == 0) return rc;
  const kavstl::string text = describe(getSlotId(), infos);
  KavPtr<OscillatorStatusHandler> status = OscillatorStatusHandler::getInstance();
  KavPtr<FruStateTable> table = fruStateTable();
  // The debug info is collected only when a table was found. Without a table rc stays at success,
  // so a missing table does not make the result fail.
  if (table != nullptr) {
    rc = table->setPowerFailFlag();
    if (status != nullptr) status->collectDebugInfo();
  } else {
    KAV_TRACE(KAVE, "ErrorMonitorActionHandlerPowerFailIp::handleAction slot=0x%08X no FRU state table", getSlotId());
  }
  if (status != nullptr) {
    // The report goes out even when the flag could not be set, and its result does not change rc.
    status->notifyStatusChange({getSlotId(), text, OscillatorStatusHandler::ERROR});
  } else {
    KAV_TRACE(KAVE, "ErrorMonitorActionHandlerPowerFailIp::handleAction slot=0x%08X no status handler", getSlotId());
  }
  return rc;
}

// The handler keeps nothing between actions, so there is nothing to clear.
ErrorData ErrorMonitorActionHandlerPowerFailIp::resetErrorCondition() { return ErrorData(); }

// Factory used by the tree builder. The argument and error are not used.
BuildBase* createErrorMonitorActionHandlerPowerFailIp(void*, BaseErrorData&) {
  return (new ErrorMonitorActionHandlerPowerFailIp())->getBuildInterface();
}
