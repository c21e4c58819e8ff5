// The way back to set A selected redundantly (selection byte 0x11) from a
// selection an earlier run left, by the only transitions the selection
// allows: 0x22 -> 0x21 -> 0x12 -> 0x11 (set B alone after a failover goes
// back to redundant with set B selected, then set A alone, then set A
// redundant); from nothing selected (0x00) in one step.
#ifndef QUIB_TOOLS_QUIBSIM_SELECTIONWALK_H
#define QUIB_TOOLS_QUIBSIM_SELECTIONWALK_H

#include "kav/kavosc.h"

namespace quibsim {

struct SelectionStep {
  unsigned char from;  // the selection byte the step applies to
  kavosc::OscCardSet_t set;
  kavosc::OscSelectionMode_t mode;
};

// In order: each step applies when the selection byte reads `from` by then.
const SelectionStep kWalkToSetARedundant[] = {{0x22, kavosc::OSC_CARD_SET_B, kavosc::OSC_SELECTION_REDUNDANT},
                                               {0x21, kavosc::OSC_CARD_SET_A, kavosc::OSC_SELECTION_SINGLE},
                                               {0x12, kavosc::OSC_CARD_SET_A, kavosc::OSC_SELECTION_REDUNDANT},
                                               {0x00, kavosc::OSC_CARD_SET_A, kavosc::OSC_SELECTION_REDUNDANT}};

}  // namespace quibsim

#endif
