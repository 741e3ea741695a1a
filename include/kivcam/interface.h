// The host interface of a camera module, whole: the calling convention
// (abi.h), the records (records.h), the host's services (services.h), the
// callback record (callbacks.h), the exports (exports.h) and the "kivc" camera's
// numbers (camera_type.h). The module and the stand-in host share these headers,
// which include nothing of either.
#ifndef KIVCAM_KIVCAM_INTERFACE_H
#define KIVCAM_KIVCAM_INTERFACE_H

#include "kivcam/abi.h"
#include "kivcam/callbacks.h"
#include "kivcam/camera_type.h"
#include "kivcam/exports.h"
#include "kivcam/records.h"
#include "kivcam/services.h"

#endif  // KIVCAM_KIVCAM_INTERFACE_H
