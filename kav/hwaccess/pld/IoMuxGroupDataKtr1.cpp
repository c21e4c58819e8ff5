/*
 * Binds the generic pin-group parsing to the KTR1 limits: setAttributes passes 66 groups and 6
 * levels, so JTAG and MAILBOX fail selection, and getGroupSize reports 4 pins.
 * createIoMuxGroupDataKtr1 returns a new instance's build interface.
 */
#include "kav/hwaccess/pld/IoMuxGroupDataKtr1.h"

#include <ostream>

#include "kav/diag/dump_xml_tags.h"

KAV_TREE_CLASS_IMPL(IoMuxGroupDataKtr1, IoMuxGroupDataBase)

void IoMuxGroupDataKtr1::dumpXml(std::ostream& os) const {
  if (!os) return;
  classStartTag(os, staticGetClassId());
  classEndTag(os);
  IoMuxGroupDataBase::dumpXml(os);
}

IoMuxGroupDataKtr1::IoMuxGroupDataKtr1() {}

IoMuxGroupDataKtr1::~IoMuxGroupDataKtr1() {}

BaseErrorData IoMuxGroupDataKtr1::setAttributes(const AttributeInfo& info) {
  return setGroupAttributes(info, s_maxGroups, s_levelCount);
}

unsigned int IoMuxGroupDataKtr1::getGroupSize() const { return s_groupSize; }

BuildBase* createIoMuxGroupDataKtr1(void*, BaseErrorData&) { return (new IoMuxGroupDataKtr1())->getBuildInterface(); }
