/*
 * Binds the generic pin-group parsing to the CFAM limits: setAttributes passes 22 groups and 8
 * levels, and getGroupSize reports 4 pins. createIoMuxGroupDataCfamS builds an instance and
 * returns its build interface.
 */
#include "kav/hwaccess/pld/IoMuxGroupDataCfamS.h"

#include <ostream>

#include "kav/diag/dump_xml_tags.h"

KAV_TREE_CLASS_IMPL(IoMuxGroupDataCfamS, IoMuxGroupDataBase)

void IoMuxGroupDataCfamS::dumpXml(std::ostream& os) const {
  if (!os) return;
  classStartTag(os, staticGetClassId());
  classEndTag(os);
  IoMuxGroupDataBase::dumpXml(os);
}

IoMuxGroupDataCfamS::IoMuxGroupDataCfamS() {}

IoMuxGroupDataCfamS::~IoMuxGroupDataCfamS() {}

BaseErrorData IoMuxGroupDataCfamS::setAttributes(const AttributeInfo& info) {
  return setGroupAttributes(info, s_maxGroups, s_levelCount);
}

unsigned int IoMuxGroupDataCfamS::getGroupSize() const { return s_groupSize; }

BuildBase* createIoMuxGroupDataCfamS(void*, BaseErrorData&) { return (new IoMuxGroupDataCfamS())->getBuildInterface(); }
