// Message buffers and bit I/O.
#include "net/net.h"

void MSG_ReportChangeVectors_f() {}
