/*
 * Registers the digital I/O device interface as a tree class and dumps its empty tag pair before
 * the PowerControllable part.
 */
#include "kav/hwaccess/dio/DioHwdInterface.h"

#include <ostream>

#include "kav/diag/dump_xml_tags.h"

KAV_TREE_CLASS_IMPL(DioHwdInterface, PowerControllable)

void DioHwdInterface::dumpXml(std::ostream& os) const {
  if (!os) return;
  classStartTag(os, staticGetClassId());
  classEndTag(os);
  PowerControllable::dumpXml(os);
}

DioHwdInterface::DioHwdInterface() {}

DioHwdInterface::~DioHwdInterface() {}
