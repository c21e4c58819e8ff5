#include "kav/cards/errmon/ErrorMonitorActionHandlerInterface.h"

KAV_TREE_CLASS_IMPL(ErrorMonitorActionHandlerInterface, QueryBase)

ErrorMonitorActionHandlerInterface::ErrorMonitorActionHandlerInterface() {}

ErrorMonitorActionHandlerInterface::~ErrorMonitorActionHandlerInterface() {}
