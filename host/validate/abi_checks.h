// The binary-interface checks of a camera module: what the checking thunk
// (host/module/abi_thunk.h) saw while the module's exports and callbacks ran. Each is one
// entry of the contract's check list.
#ifndef KIVCAM_HOST_VALIDATE_ABI_CHECKS_H
#define KIVCAM_HOST_VALIDATE_ABI_CHECKS_H

#include <string>

#include "host/validate/contract.h"

namespace kivhost {

// On Win32 also (abi_checks_win32.cpp): every export and callback returns
// with the stack pointer where it was (the C calling convention, where the
// caller removes the arguments), runs with the stack 4, 8 and 12 bytes past a
// 16-byte boundary (as a host built with Microsoft's compiler may call it),
// and a placed frame hands the host the same bits with the x87 unit at 24-bit
// precision as at 53-bit.
// Every export and callback keeps the callee-saved registers.
CheckOutcome checkCalleeSavedRegisters(const std::string& modulePath);
// Every export and callback leaves the x87 control word, MXCSR and the
// direction flag as it found them.
CheckOutcome checkControlState(const std::string& modulePath);

}  // namespace kivhost

#endif  // KIVCAM_HOST_VALIDATE_ABI_CHECKS_H
