// The library's interface for the firmware (namespace kav): starting and
// stopping the library, announcing cards, ending the initial round of card
// detection, the configuration-complete state, and raw digital-I/O and I2C
// access. This header declares exactly the exported functions and the types
// they take; the oscillator functions are in kav/kavosc.h.
//
//   kav::start(kav::PHE_Domain, true);          // blocks until "ready"
//   kav::send_card_plug(0x10, kav::e_Plugged_Functional);
//   kav::finish_initial_config();               // blocks up to 60 s + pause
//   ...
//   kav::stop();                                // blocks until "not ready"
//
// Every int result is getRc() of the error value (bit 31: already logged).
#ifndef KAV_KAV_H
#define KAV_KAV_H

#include <set>

#include "kav/tree/errors/BaseErrorData.h"
#include "kav/tree/objects/KavExport.h"
#include "kav/tree/objects/kavstl.h"

namespace kav {

// ---- start and stop -------------------------------------------------------

// The base domain the library runs for.
enum DomainType_t : unsigned int {
  PHE_Domain = 0,
  PMR_D1_Domain = 1,
  PMR_D2_Domain = 2,
  PIH_A_Domain = 3,
  PIH_B_Domain = 4,
  PMR_MORVEN_Domain = 5,
  Z7PMR_MORVEN_Domain = 6,
  Z7PMR_D1_Domain = 7,
  Z7PMR_D2_Domain = 8
};

// The text of a domain type ("PHE_Domain", ...); empty above 8.
KAV_EXPORT kavstl::string asString(DomainType_t domain);

// What the caller knows about a slot. Any non-zero status counts as plugged.
enum SlotStatus_t : unsigned int { e_NotPlugged = 0, e_Plugged_DoNotUse = 1, e_Plugged_Functional = 2 };

// First call: creates the services, builds the tree of the base domain and
// runs the initialisation steps over it; a later call (after stop) only
// re-enables plug events. Then plugs the base domain and waits until the
// configuration-complete state is ready. `suppressAbend` keeps overrun
// watchdogs from ending the process (they are still logged).
KAV_EXPORT int start(DomainType_t domain, bool suppressAbend);

// Stops the tree (termination step 0), unplugs the base domain, waits until
// the configuration-complete state is not ready and clears the configuration
// cache and the slot status map. The tree, services and threads stay.
KAV_EXPORT int stop();

// A card was found (status != 0) or removed (status 0) in `slotId`.
KAV_EXPORT int send_card_plug(unsigned int slotId, SlotStatus_t status);

// The first round of card detection is over: waits up to 60 s for the
// announced cards to be configured (completion is forced after that), then
// pauses. Returns 0x7007 when completion had to be forced.
KAV_EXPORT int finish_initial_config();

// The slots whose last status was e_Plugged_Functional / e_Plugged_DoNotUse.
KAV_EXPORT void getFunctionalCardSlots(std::set<unsigned int>& slots);
KAV_EXPORT void getDoNotUseCardSlots(std::set<unsigned int>& slots);

// ---- raw digital I/O --------------------------------------------------------
//
// A GPIO engine is named by the slot of its container, the hardware-access
// id of its CFAM and its logical engine id. Masks and values are in engine
// numbering (bit 31 is pin 0). Each function returns the code of the result,
// 0 on success; 0x7013 when there is no such engine.

KAV_EXPORT unsigned int dio_writeLevel(unsigned int slotId, unsigned int hwaId, unsigned int engineId, unsigned int mask,
                                       unsigned int value);
KAV_EXPORT unsigned int dio_readLevel(unsigned int slotId, unsigned int hwaId, unsigned int engineId,
                                      unsigned int& value);
KAV_EXPORT unsigned int dio_pldSetConfig(unsigned int slotId, unsigned int hwaId, unsigned int engineId,
                                         unsigned int pldId, unsigned int config);
KAV_EXPORT unsigned int dio_pldGetConfig(unsigned int slotId, unsigned int hwaId, unsigned int engineId,
                                         unsigned int pldId, unsigned int& config);
// Controls 1..3; any other value is rejected by the engine (0x7035).
KAV_EXPORT unsigned int dio_pldSetTableControl(unsigned int slotId, unsigned int hwaId, unsigned int engineId,
                                               unsigned int tableId, unsigned int control);
KAV_EXPORT unsigned int dio_pldGetTableControl(unsigned int slotId, unsigned int hwaId, unsigned int engineId,
                                               unsigned int tableId, unsigned int& control);

// ---- raw I2C ----------------------------------------------------------------
//
// The engine is named by the slot of its container and the hardware-access
// id of its CFAM (the first I2C engine behind it); the device by its port
// and address. Slave-address transfers at 100 kHz with a one-byte offset
// and a time-out of 100 ms, neither retried nor logged. Each function
// returns the code of the result, 0 on success; 0x7013 when there is no
// such engine.

KAV_EXPORT unsigned int i2c_write(unsigned int slotId, unsigned int hwaId, unsigned int port, unsigned int address,
                                  unsigned int offset, const unsigned char* data, unsigned int len);
// len: the bytes wanted; becomes the count read.
KAV_EXPORT unsigned int i2c_read(unsigned int slotId, unsigned int hwaId, unsigned int port, unsigned int address,
                                 unsigned int offset, unsigned char* data, unsigned int& len);
// A write that also clears the device's interrupt request.
KAV_EXPORT unsigned int i2c_resetIrq(unsigned int slotId, unsigned int hwaId, unsigned int port, unsigned int address,
                                     unsigned int offset, const unsigned char* data, unsigned int len);

}  // namespace kav

// ---- the configuration-complete state ----------------------------------------

KAV_EXPORT bool is_config_complete();
KAV_EXPORT bool is_minimum_config_complete();
// Wait up to `timeout` ms (-1: without limit): 0, 0x7007 on time-out,
// 0x700E on any other failure of the wait.
KAV_EXPORT BaseErrorData wait_config_complete(int timeout);
KAV_EXPORT BaseErrorData wait_minimum_config_complete(int timeout);

#endif
