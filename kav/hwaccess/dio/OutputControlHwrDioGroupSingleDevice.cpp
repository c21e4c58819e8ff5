/*
 * Drives a configured set of pins on one DIO device as a single output. setAttributes turns the
 * pin list into a 32-bit mask and reads mode, polarity, initial state and the init-at-start flag.
 * init then works by step: it stores the device link, configures the masked pins with the mode,
 * and may write the initial state. enableOutput and disableOutput go through writeState, which
 * turns the state into a level by polarity and writes it under the mask. Errors from configure and
 * write pass through checkAndLogError, so only the object's first error is logged in full.
 */
#include "kav/hwaccess/dio/OutputControlHwrDioGroupSingleDevice.h"

#include <cstdio>
#include <ostream>

#include "kav/diag/dump_xml_tags.h"
#include "kav/hwaccess/dio/DioHwdInterfaceLink.h"
#include "kav/hwaccess/dio/DioHwrInterface.h"
#include "kav/runtime/IFOSGuard.h"
#include "kav/runtime/KavTrace.h"
#include "kav/tree/config/AttributeInfo.h"
#include "kav/tree/config/AttributeReader.h"
#include "kav/tree/config/BinaryReaderNode.h"
#include "kav/tree/objects/HiddenChild.h"
#include "kav/tree/config/StringIds.h"

KAV_TREE_CLASS_IMPL(OutputControlHwrDioGroupSingleDevice, OutputControlHwrInterface)

void OutputControlHwrDioGroupSingleDevice::dumpXml(std::ostream& os) const {
  if (!os) return;
  {
    // The guard covers only the reads of this class's fields and is released before the base class
    // dumps.
    IFOSGuard<const QueryBase> guard(*this);
    classStartTag(os, staticGetClassId());
    parameterTagDecVector32(os, "m_pins", m_pins);
    parameterTagDec(os, "m_mode", m_mode);
    parameterTagDec(os, "m_polarity", m_polarity);
    parameterTagDec(os, "m_initialState", m_initialState);
    parameterTagHex(os, "m_pinMask", static_cast<unsigned int>(m_pinMask));
    parameterTagBool(os, "m_initAtStart", m_initAtStart);
    parameterTagObjectReference(os, "m_dioHwdLink", m_dioHwdLink.asString());
    parameterTagBool(os, "m_errorLogged", m_errorLogged);
    classEndTag(os);
  }
  OutputControlHwrInterface::dumpXml(os);
}

namespace {
// Return codes set by this class; kMissingAttribute is only compared against the result of the
// optional init-at-start read.
const unsigned int kNoDevice = 0x7360u;
const unsigned int kNoDeviceLink = 0x7361u;
const unsigned int kInvalidMode = 0x7160u;
const unsigned int kInvalidPolarity = 0x7161u;
const unsigned int kInvalidInitialState = 0x7162u;
const unsigned int kInvalidPin = 0x7170u;
const unsigned int kInvalidPolarityInUse = 0x7173u;
const unsigned int kMissingAttribute = 0x7145u;
}  // namespace

OutputControlHwrDioGroupSingleDevice::OutputControlHwrDioGroupSingleDevice()
    : m_mode(dioMode::DIO_MODE_NONE),
      m_polarity(dioPolarity::DIO_POLARITY_NONE),
      m_initialState(DISABLED),
      m_pinMask(0),
      m_initAtStart(true),
      m_errorLogged(false) {}

OutputControlHwrDioGroupSingleDevice::~OutputControlHwrDioGroupSingleDevice() {}

BaseErrorData OutputControlHwrDioGroupSingleDevice::setAttributes(const AttributeInfo& info) {
  BaseErrorData rc = OutputControlHwrInterface::setAttributes(info);
  const BinaryReaderNode* node = info.getLocalAttributes();
  if (node == nullptr) return rc;
  kavstl::vector<unsigned int> pins;
  rc = getAttributeVector32(pins, kav::sid::DIO_PIN, *node, false);
  m_pins.clear();
  m_pinMask = 0;
  for (unsigned int pin : pins) {
    // Only bits 0 to 31 fit the 32-bit mask, so an out-of-range pin is traced and skipped while
    // the others stay. E.g. pins 3, 5 and 40 give m_pins {3, 5} and m_pinMask 0x28; a duplicate
    // pin is stored twice but sets the same bit.
    if (pin >= 32) {
      KAV_TRACE(KAVE, "OutputControlHwrDioGroupSingleDevice pin %u out of range", pin);
      rc = kInvalidPin;
      continue;
    }
    m_pins.push_back(pin);
    m_pinMask |= 1u << pin;
  }
  unsigned int id = 0;
  rc = getAttributeStringId(&id, kav::sid::DIO_MODE, *node, false);
  // Output modes only: a group drives its pins.
  dioMode::DioMode_t mode = dioMode::DIO_MODE_NONE;
  // A mode that is unknown or not an output mode leaves m_mode at its earlier value, DIO_MODE_NONE
  // after construction.
  if (dioMode::fromStringId(id, mode) && dioMode::isOutputMode(mode)) {
    m_mode = mode;
  } else {
    KAV_TRACE(KAVE, "OutputControlHwrDioGroupSingleDevice invalid mode id %u", id);
    rc = kInvalidMode;
  }
  id = 0;
  rc = getAttributeStringId(&id, kav::sid::DIO_POLARITY, *node, false);
  if (!dioPolarity::fromStringId(id, m_polarity)) {
    KAV_TRACE(KAVE, "OutputControlHwrDioGroupSingleDevice invalid polarity id %u", id);
    rc = kInvalidPolarity;
  }
  id = 0;
  rc = getAttributeStringId(&id, kav::sid::DIO_INITIAL_STATE, *node, false);
  // Only the two output string ids are accepted; any other id keeps the earlier initial state.
  if (id == kav::sid::OUTPUT_DISABLED) {
    m_initialState = DISABLED;
  } else if (id == kav::sid::OUTPUT_ENABLED) {
    m_initialState = ENABLED;
  } else {
    KAV_TRACE(KAVE, "OutputControlHwrDioGroupSingleDevice invalid initial state id %u", id);
    rc = kInvalidInitialState;
  }
  bool initAtStart = true;
  // Read as optional: on success the flag is taken, a missing attribute keeps the default true,
  // and any other failure becomes rc.
  BaseErrorData optional = getAttributeBool(&initAtStart, kav::sid::DIO_INIT_AT_START, *node, true);
  if (optional == 0)
    m_initAtStart = initAtStart;
  else if (optional != kMissingAttribute)
    rc = optional;
  return rc;
}

BaseErrorData OutputControlHwrDioGroupSingleDevice::init(initSequence::Id_t step) {
  BaseErrorData rc = OutputControlHwrInterface::init(step);
  // The link is looked up among hidden children; when none is returned the call stops here, and
  // later device() calls return null.
  if (step == initSequence::INIT_LINK_TREE_ELEMENTS) {
    unsigned int count = 0;
    KavPtr<DioHwdInterfaceLink> link = singleHiddenChild<DioHwdInterfaceLink>(*this, count);
    if (link == nullptr) {
      KAV_TRACE(KAVE, "OutputControlHwrDioGroupSingleDevice no single device link count=%u", count);
      rc = kNoDeviceLink;
      return rc;
    }
    IFOSGuard<const QueryBase> guard(*this);
    m_dioHwdLink = link;
  } else if (step == initSequence::INIT_CONFIG_DIO) {
    ErrorData err;
    // device() is null until the link step has stored m_dioHwdLink, which yields kNoDevice here.
    KavPtr<DioHwdInterface> hwd = device();
    if (hwd == nullptr)
      err = kNoDevice;
    else
      err = hwd->configure(m_pinMask, m_mode);
    checkAndLogError(err);
    rc = err;
  } else if (step == initSequence::INIT_DEACTIVATED_HW && m_initAtStart) {
    IFOSGuard<const QueryBase> guard(*this);
    rc = writeState(m_initialState);
  }
  return rc;
}

BaseErrorData OutputControlHwrDioGroupSingleDevice::terminate(terminateSequence::Id_t step) {
  // The link is dropped before the base terminates, so writes after this step find no device and
  // return without calling the hardware.
  if (step == terminateSequence::TERM_UNLINK_TREE_ELEMENTS) {
    IFOSGuard<const QueryBase> guard(*this);
    m_dioHwdLink = nullptr;
  }
  return OutputControlHwrInterface::terminate(step);
}

KavPtr<DioHwdInterface> OutputControlHwrDioGroupSingleDevice::device() const {
  IFOSGuard<const QueryBase> guard(*this);
  if (m_dioHwdLink == nullptr) return KavPtr<DioHwdInterface>();
  return m_dioHwdLink->getLinkTarget();
}

ErrorData OutputControlHwrDioGroupSingleDevice::enableOutput() {
  IFOSGuard<const QueryBase> guard(*this);
  return writeState(ENABLED);
}

ErrorData OutputControlHwrDioGroupSingleDevice::disableOutput() {
  IFOSGuard<const QueryBase> guard(*this);
  return writeState(DISABLED);
}

ErrorData OutputControlHwrDioGroupSingleDevice::writeState(state_t state) {
  ErrorData err;
  unsigned int level = 0;
  // The level applies only to the masked pins: with HIGH_ON, enabling drives all mask bits high,
  // and with LOW_ON, enabling drives them low. E.g. with mask 0x28 and LOW_ON, ENABLED writes
  // level 0 and DISABLED writes 0x28.
  if (m_polarity == dioPolarity::DIO_POLARITY_HIGH_ON) {
    level = state == ENABLED ? m_pinMask : 0u;
  } else if (m_polarity == dioPolarity::DIO_POLARITY_LOW_ON) {
    level = state == DISABLED ? m_pinMask : 0u;
  } else {
    KAV_TRACE(KAVE, "OutputControlHwrDioGroupSingleDevice invalid polarity %u", m_polarity);
    err = kInvalidPolarityInUse;
  }
  KavPtr<DioHwdInterface> hwd = device();
  // Without a device nothing is written, and err holds only the result of the polarity check.
  if (hwd == nullptr) {
    KAV_TRACE(KAVT, "OutputControlHwrDioGroupSingleDevice state %u without device", static_cast<unsigned int>(state));
    return err;
  }
  err = hwd->writeLevel(m_pinMask, level);
  checkAndLogError(err);
  return err;
}

void OutputControlHwrDioGroupSingleDevice::checkAndLogError(ErrorData& err) {
  // Success and errors without a defined source are returned untouched.
  if (err == 0 || !err.isSrcDefined()) return;
  // m_errorLogged is set once below and never cleared in this class, so later errors are only
  // marked as logged.
  if (m_errorLogged) {
    err.setLogState(BaseErrorData::LOG_STATE_LOGGED);
    return;
  }
  char text[40];
  std::snprintf(text, sizeof(text), "dio mask x%.8x", m_pinMask);
  err << text;
  err.addSlotId(getSlotId());
  m_errorLogged = true;
  err.logSynchron(kavstl::string(), kavstl::string(), KavPtr<const QueryBase>(this), KavPtr<const QueryBase>(this));
}

// Factory entry point with C linkage; argument and error are unused, and the new object is
// returned through its build interface.
BuildBase* createOutputControlHwrDioGroupSingleDevice(void*, BaseErrorData&) {
  return (new OutputControlHwrDioGroupSingleDevice())->getBuildInterface();
}
