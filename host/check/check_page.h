// The page of `kivcam-host check --html`: every entry's offset as a point
// around the origin, in the two views; entries the camera never uses and names
// it cut are marked; the findings and the table of entries below.
#ifndef KIVCAM_HOST_CHECK_CHECK_PAGE_H
#define KIVCAM_HOST_CHECK_CHECK_PAGE_H

#include <string>

#include "host/check/config_check.h"

namespace kivhost {

// check must have been made with its entries (checkConfiguration's withEntries).
std::string checkPage(const ConfigCheck& check);

}  // namespace kivhost

#endif  // KIVCAM_HOST_CHECK_CHECK_PAGE_H
