/*
 * Base of the I2C engines. dumpXml writes an empty element for this class before QueryBase's
 * levels, and setAttributes, init and terminate only forward to QueryBase, so a derived engine can
 * extend each step.
 */
#include "kav/hwaccess/i2c/I2cHwaInterface.h"

#include <ostream>

#include "kav/diag/dump_xml_tags.h"

KAV_TREE_CLASS_IMPL(I2cHwaInterface, QueryBase)

void I2cHwaInterface::dumpXml(std::ostream& os) const {
  if (!os) return;
  classStartTag(os, staticGetClassId());
  classEndTag(os);
  QueryBase::dumpXml(os);
}

I2cHwaInterface::I2cHwaInterface() {}

I2cHwaInterface::~I2cHwaInterface() {}

BaseErrorData I2cHwaInterface::setAttributes(const AttributeInfo& info) { return QueryBase::setAttributes(info); }

BaseErrorData I2cHwaInterface::init(initSequence::Id_t step) { return QueryBase::init(step); }

BaseErrorData I2cHwaInterface::terminate(terminateSequence::Id_t step) { return QueryBase::terminate(step); }
