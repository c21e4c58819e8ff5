/*
 * Base of the PLL chip drivers; its dump writes an empty class element and then the
 * PowerControllable part.
 */
#include "kav/clockchips/PllHwdInterface.h"

#include <ostream>

#include "kav/diag/dump_xml_tags.h"

KAV_TREE_CLASS_IMPL(PllHwdInterface, PowerControllable)

void PllHwdInterface::dumpXml(std::ostream& os) const {
  if (!os) return;
  classStartTag(os, staticGetClassId());
  classEndTag(os);
  PowerControllable::dumpXml(os);
}

PllHwdInterface::PllHwdInterface() {}

PllHwdInterface::~PllHwdInterface() {}
