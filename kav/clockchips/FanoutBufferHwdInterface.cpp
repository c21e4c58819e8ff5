/*
 * Registers the fanout buffer interface as a tree class under PowerControllable; dumpXml writes an
 * empty class element, then the base's element.
 */
#include "kav/clockchips/FanoutBufferHwdInterface.h"

#include <ostream>

#include "kav/diag/dump_xml_tags.h"

KAV_TREE_CLASS_IMPL(FanoutBufferHwdInterface, PowerControllable)

void FanoutBufferHwdInterface::dumpXml(std::ostream& os) const {
  if (!os) return;
  classStartTag(os, staticGetClassId());
  classEndTag(os);
  PowerControllable::dumpXml(os);
}

FanoutBufferHwdInterface::FanoutBufferHwdInterface() {}

FanoutBufferHwdInterface::~FanoutBufferHwdInterface() {}
