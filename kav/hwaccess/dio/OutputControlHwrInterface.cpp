/*
 * Maps a power-control switch position onto the enableOutput and disableOutput that each concrete
 * output provides. The dump adds only an empty class tag before the PowerControllable part.
 */
#include "kav/hwaccess/dio/OutputControlHwrInterface.h"

#include <ostream>

#include "kav/diag/dump_xml_tags.h"
#include "kav/runtime/KavTrace.h"
#include "kav/tree/config/StringIds.h"
#include "kav/tree/config/StringToId.h"

KAV_TREE_CLASS_IMPL(OutputControlHwrInterface, PowerControllable)

void OutputControlHwrInterface::dumpXml(std::ostream& os) const {
  if (!os) return;
  classStartTag(os, staticGetClassId());
  classEndTag(os);
  PowerControllable::dumpXml(os);
}

OutputControlHwrInterface::OutputControlHwrInterface() {}

OutputControlHwrInterface::~OutputControlHwrInterface() {}

ErrorData OutputControlHwrInterface::switchForPwrCtrl(unsigned int signalName, unsigned int switchId) {
  // signalName is only traced; the choice rests on switchId alone.
  KAV_TRACE_STR(KAVT, "%s::switchForPwrCtrl signal=%u switch=%u slot=0x%08X", get_string_by_id(getClassId()),
                signalName, switchId, getSlotId());
  // Output ids and state ids are accepted alike, so on and enabled behave the same.
  if (switchId == kav::sid::OUTPUT_ENABLED || switchId == kav::sid::STATE_ON) return enableOutput();
  if (switchId == kav::sid::OUTPUT_DISABLED || switchId == kav::sid::STATE_OFF) return disableOutput();
  KAV_TRACE_STR(KAVE, "%s::switchForPwrCtrl unknown switch %u slot=0x%08X", get_string_by_id(getClassId()), switchId,
                getSlotId());
  return ErrorData(ErrorData::NO_OVERWRITE, 0x7013u);
}
