// An error monitor resource on one digital input (pin n = bit 1 << n of its
// device, reached through its single DioHwdInterfaceLink hidden child). The
// signal is active high (polarity 1) or active low (polarity 2). An active
// level raises the "error available" interrupt and starts the debounce time;
// the error is confirmed when the signal is still active once the time has
// passed without an inactive level in between ("error not available"
// interrupt), and handed to the monitor.
//
// A confirmed resource stays unarmed once its signal is inactive again,
// until the monitor resets and enables it: a line that keeps toggling is
// reported once per enable, not on every pulse.
//
// With a dynamic link (a device on a card that comes and goes) the
// operations asked for while the device is away are kept as pending and run
// when the link calls back with the device: configuration and event
// registration again, then enable or disable (the later request wins) and
// the condition reset.
#ifndef KAV_CARDS_ERRMON_ERRORMONITORRESOURCEDIO_H
#define KAV_CARDS_ERRMON_ERRORMONITORRESOURCEDIO_H

#include "kav/cards/errmon/ErrorMonitorResourceInterface.h"
#include "kav/events/DioEvent.h"
#include "kav/events/EventRouter.h"
#include "kav/hwaccess/dio/DioHwdInterface.h"
#include "kav/runtime/IFOSRcHighResolutionClock.h"
#include "kav/tree/objects/KavPtr.h"

class DioHwdInterfaceLink;

class KAV_EXPORT ErrorMonitorResourceDio : public ErrorMonitorResourceInterface {
  KAV_TREE_CLASS(ErrorMonitorResourceDio)

 public:
  enum ErrorAvailState_t : unsigned int { ERROR_NOT_AVAILABLE = 0, ERROR_AVAILABLE = 1 };
  // 0 idle, 1 debouncing.
  enum DebounceState_t : unsigned int { DEBOUNCE_IDLE = 0, DEBOUNCING = 1 };

  // The time-out of the debounce job.
  static const unsigned int kDebounceJobAbendMs = 40000;

  ErrorMonitorResourceDio();
  ~ErrorMonitorResourceDio() override;
  void dumpXml(std::ostream& os) const override;

  // Pin (75, < 32, else 0x7170), polarity (76: active high or active low,
  // else 0x7161), debounce time in ms (64).
  BaseErrorData setAttributes(const AttributeInfo& info) override;
  // 3 takes the device link (none: 0x7361), 6 configures the pin as input,
  // 7 registers for both interrupts.
  BaseErrorData init(initSequence::Id_t step) override;
  // 2 deregisters and drops a pending debounce job, 5 releases the link.
  BaseErrorData terminate(terminateSequence::Id_t step) override;

  // Clears the info (but for its name) and arms the error-available
  // interrupt.
  ErrorData enable() override;
  // Withdraws the pin's interrupt request and drops a pending debounce: a
  // resource switched off reports nothing more.
  ErrorData disable() override;
  ErrorData resetMonitorCondition() override;

  // The level of the pin as error (not) available; invalid polarity: 0x7173
  // and not available. Without device: not available (dynamic link) or
  // 0x7360.
  ErrorData readErrorState(ErrorAvailState_t& state);

  // The interrupt ids, computed once with the device (0 without).
  unsigned int getIrqIdErrorAvailable();
  unsigned int getIrqIdErrorNotAvailable();

  // Arms the pin for the level of the state.
  ErrorData enableInterrupt(ErrorAvailState_t state);
  ErrorData enableInterruptErrorAvailable();
  ErrorData enableInterruptErrorNotAvailable();

  // The interrupts (priority-0 dispatcher).
  void handleErrorEvent(const DioEvent& event);
  // The debounce job (job thread): confirms the error when the signal is
  // still active. A job that was replaced meanwhile (jobId no longer the
  // pending one) does nothing.
  void debounce(unsigned int jobId);

  // The link's callback.
  void hwdLinkChanged();

  unsigned int getPin() const { return m_dio; }
  unsigned int getPolarity() const { return m_dioPolarity; }
  unsigned int getDebounceTimeMsec() const { return m_debounceTimeMsec; }
  DebounceState_t getDebounceState() const;
  unsigned int getPendingJobId() const;
  bool eventsRegistered() const;
  // The pending flags, in the order enable, disable, config, reset.
  unsigned int getPendingMask() const;
  static const unsigned int kEnablePending = 1;
  static const unsigned int kDisablePending = 2;
  static const unsigned int kConfigPending = 4;
  static const unsigned int kResetPending = 8;

  // Direct set-up (tests).
  void setSignal(unsigned int pin, unsigned int polarity, unsigned int debounceTimeMsec);

 private:
  KavPtr<DioHwdInterface> device() const;
  bool isDynamic() const;
  unsigned int pinMask() const { return m_dio < 32 ? (1u << m_dio) : 0u; }
  unsigned int irqIdOf(ErrorAvailState_t state);
  // Without device: the operation is kept as pending (dynamic link, true)
  // or fails with 0x7360 (static link).
  bool keepPending(bool& flag, ErrorData& err);
  ErrorData configure();
  BaseErrorData registerEvents();
  void deregisterEvents();
  void registerLinkCallBack();
  // Drops the debounce job; under the lock.
  void cancelDebounce();
  void startDebounce();
  void checkAndLogError(ErrorData& err);

  unsigned int m_dio;
  unsigned int m_dioPolarity;
  unsigned int m_debounceTimeMsec;
  KavPtr<DioHwdInterfaceLink> m_dioHwdLink;
  unsigned int m_irqIdErrorAvailable;
  unsigned int m_irqIdErrorNotAvailable;
  long m_regIdErrorAvailable;
  long m_regIdErrorNotAvailable;
  bool m_enablePending;
  bool m_disablePending;
  bool m_configPending;
  bool m_resetPending;
  bool m_hwErrorAlreadyLogged;
  bool m_callBackRegistered;
  DebounceState_t m_debounceState;
  unsigned int m_jobId;
  EventRouter<DioEvent> m_router;
  IFOSRcHighResolutionClock m_clock;
};

extern "C" KAV_EXPORT BuildBase* createErrorMonitorResourceDio(void* argument, BaseErrorData& error);

#endif
