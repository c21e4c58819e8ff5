/*
 * Defines the interface's virtual destructor out of line.
 */
#include "tools/kavdbg/Transport.h"

namespace kavdbg {

Transport::~Transport() = default;

}  // namespace kavdbg
