// The transfer description behind the raw I2C functions of the kav
// interface (kav/kav.h).
#ifndef KAV_HWACCESS_I2C_ACCESS_H
#define KAV_HWACCESS_I2C_ACCESS_H

#include "kav/hwaccess/edal/edalI2c.h"
#include "kav/kav.h"
#include "kav/tree/objects/KavExport.h"

// Slave-address transfers (mode 1) at 100 kHz with a one-byte offset and a
// time-out of 100 ms; page select, write delay and split and the write-retry
// factors 0.
KAV_EXPORT i2c::i2cInfo_s to_i2cInfo_t(unsigned int port, unsigned int address);

#endif
