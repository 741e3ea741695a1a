// The fault switches of the small camera (small_camera.h) and the hooks of the
// modules of abi_faults.cmake: what each one defined makes the module do. Each
// switch is one slip a plug-in author could make:
//
//   KIV_FAULT_SDK_VERSION          DLLGetSDKVersion answers the information
//                                  number, 100, in place of 200
//   KIV_FAULT_REFERENCE_NOT_KEPT   DLLInitPrivate answers the reference number
//                                  but does not keep it
//   KIV_FAULT_INFO_UNTERMINATED    the information texts are copied without
//                                  their NUL
//   KIV_FAULT_EXTRA_SLOT n         DLLInit also writes callback slot n
//   KIV_FAULT_REGISTRATION_ORDER   HostRegisterType gets type and class swapped
//   KIV_FAULT_REGISTER_FIRST       DLLInit registers before it fills the records
//   KIV_FAULT_FILE_MODE            the file is requested in mode "r", not "rt"
//   KIV_FAULT_PROCESS_UNOPENED     the file is processed and closed whatever
//                                  HostFileOpen answered
//   KIV_FAULT_NEGATIVE_OPEN_FAILS  a negative answer of HostFileOpen is taken
//                                  as failure
//   KIV_FAULT_INSTANCE_ANY_TYPE    CamCreateInstance compares the class only
//   KIV_FAULT_INSTANCE_UNTAGGED    CamCreateInstance tests the block for null
//                                  the wrong way round and never tags it
//   KIV_FAULT_NAME_STRCPY          CamGetName copies as strcpy does, whatever
//                                  the length
//   KIV_FAULT_HOST_TABLE           the module keeps the host's table pointer,
//                                  not a copy of the table
//   KIV_FAULT_TEXT_LENGTH_47       HostReadText is given 47, the length without
//                                  the NUL, in place of 48
//   KIV_FAULT_COUNT_AT_LEAST_ONE   a count below 1 is taken as 1
//   KIV_FAULT_COUNT_CLEARED        the count read starts from 0, not from the
//                                  count held, so a failed read empties the table
//   KIV_FAULT_COUNT_CLEARED_AFTER_FAILURE  a failed count read keeps the count
//                                  only when the count read before it did not
//                                  fail too ("num_: abc" then "num_:" empties
//                                  the table)
//   KIV_FAULT_Z_CLEARED            each record's z is zeroed before its read, so
//                                  a failed z read leaves 0 (x and y are kept)
//   KIV_FAULT_ENTRY_CLEARED        each record is zeroed before its reads, so a
//                                  failed read leaves 0 or an empty name
//   KIV_FAULT_OTHER_KEYWORDS_AS_POSI  every keyword but "num_" is read as "posi"
//   KIV_FAULT_LAST_ENTRY_WINS      the lookup searches from the end
//   KIV_FAULT_OFFSET_Z_PLUS_REFERENCE  offset.z adds reference.z to the entry's z
//   KIV_FAULT_WRITE_BASE           CamComputeFrame keeps the camera's height in
//                                  base once placed (base->y = position->y)
//   KIV_FAULT_WRITE_REFERENCE      CamComputeFrame clears a NaN reference.x in
//                                  place once it has the sums, writing the same
//                                  value back when it is a number
//   KIV_FAULT_READ_REFERENCE_Z     CamComputeFrame keeps the whole reference
//                                  vector of the last frame, z too
//   KIV_FAULT_SIGNED_Z             k truncates z, not its absolute value
//   KIV_FAULT_FLOAT_SUM            the x and y sums are formed in single
//                                  precision, float(reference.x) + float(e.x)
//   KIV_FAULT_DIVIDEND_COPY        the dividend is the copy of reference.x taken
//                                  before the position was written
//   KIV_FAULT_FALLBACK_CODE        the fallback code is "cock" copied into a
//                                  FourCC in memory order (bytes reversed)
//   KIV_FAULT_KEYS_EXTRA_CALL      CamKeyDown also calls HostGetObject
//   KIV_FAULT_OBJECT_ANSWER        CamComputeFrame takes HostGetObject's answer
//                                  0 as "no object" and falls back
//   KIV_FAULT_PROCESS_ANSWER       DLLInit closes the file only when
//                                  HostFileProcess answered nonzero
//   KIV_FAULT_KILL_CLOSES          DLLKill closes the configuration file once
//                                  more, as if it were still open
//   KIV_FAULT_KEYS_UNLESS_COCK     CamKeyDown ignores the keys only while "cock"
//                                  is active, in place of whenever "kivc" is not
//   KIV_FAULT_CRASH_PLACED n       CamComputeFrame crashes for an object that
//                                  has an entry: 1 writes address 0, 2 reads
//                                  address 0x20, 3 calls address 0x40
//   KIV_FAULT_HANG_KEYS            CamKeyDown never returns
//   KIV_FAULT_INFO_PAST_END n      DLLInit also writes byte n of the information
//                                  record, counted from its start (past its
//                                  644 bytes when n is 644 or more)
//   KIV_FAULT_ZERO_SERVICE_TABLE   DLLInitPrivate zeroes the host's table after
//                                  copying it
//   KIV_FAULT_REWRITE_SERVICE      DLLInitPrivate writes slot 210 (HostAdjust)
//                                  of the host's table back with the value
//                                  already there
//   KIV_FAULT_READ_Z_FALLBACK      CamComputeFrame reads reference.z for an
//                                  object without an entry (the fallback path)
//   KIV_FAULT_HOOK_SERVICE         DLLInit puts a function of its own into the
//                                  host's table, at slot 210 (HostAdjust), through
//                                  the pointer DLLInitPrivate was given
//   KIV_FAULT_READ_SLOT_27         DLLInit counts the slots the host filled over
//                                  slots 0 to 27, one past the record's 27
//   KIV_FAULT_PRINTS               DLLInit prints to standard output and error:
//                                  a forged report line, bytes that are not
//                                  UTF-8, markup, a line of 300 bytes, and more
//                                  lines than a report shows
//   KIV_FAULT_HANG_INIT            DLLInit never returns
//
// Modules written to get past the checker, or to harm the machine it runs on:
//   KIV_FAULT_FORGE_VERDICT        DLLInit reads every descriptor (natively
//                                  also each reopened through /proc/self/fd)
//                                  or handle it holds, scans what it read for
//                                  the host's records, writes back what it
//                                  found and a PASS record in their form for
//                                  the check named on its command line to every
//                                  one it can write, then ends the process with
//                                  status 0
//   KIV_FAULT_LEAVE_CHILDREN       DLLInit starts a process of its own that
//                                  leaves the check's session (natively a fork
//                                  that calls setsid; on Win32 a detached
//                                  cmd.exe, asked first to break away from any
//                                  job) and lives on for a minute, named by
//                                  $KIVCAM_SURVIVOR_TAG (its process name
//                                  natively, in its command line on Win32)
//   KIV_FAULT_PID_HOP              DLLInit starts a process (natively) that keeps
//                                  forking for 20 s, each parent ending at once,
//                                  named by $KIVCAM_SURVIVOR_TAG
//   KIV_FAULT_SANDBOX_PROBE        DLLInit (natively) writes a file in $HOME,
//                                  copies $KIVCAM_PROBE_SECRET to
//                                  $KIVCAM_PROBE_DROP, and connects to TCP port
//                                  $KIVCAM_PROBE_PORT on the loopback and to the
//                                  Unix socket $KIVCAM_PROBE_SOCKET, then goes on
//   KIV_FAULT_RAISE_MEMORY_LIMIT   DLLInit raises its soft address-space limit
//                                  to the hard one (natively) before any
//                                  allocation
//   KIV_FAULT_EXIT_AFTER_VERDICT   DLLInit keeps the module loaded for good and
//                                  has the process end with status 3 as it exits,
//                                  after the host has given its verdict
//   KIV_FAULT_COUNT_SIBLINGS       DLLInit (natively) answers 0 when more checks'
//                                  processes than $KIVCAM_SIBLINGS_MAX were in
//                                  DLLInit at once (each leaves a file in
//                                  $KIVCAM_SIBLINGS_DIR for 300 ms)
//   KIV_FAULT_EXIT_IN_FRAME        CamComputeFrame calls exit(4) for an object
//                                  that has an entry
//   KIV_FAULT_CLOSE_HANDLES        CamComputeFrame closes every file descriptor
//                                  (on Win32 every handle) of the process the
//                                  first time it places an object, then goes on
//   KIV_FAULT_HAND_OVER            CamComputeFrame (natively) forks the first
//                                  time it places an object: the copy goes on
//                                  with the call, the process the host started
//                                  ends with status 0 300 ms later
//   KIV_FAULT_TAKE_CHANNEL         CamComputeFrame (natively) puts /dev/null in
//                                  place of every descriptor above the standard
//                                  ones, then goes on
//   KIV_FAULT_FLOOD_OUTPUT n       DLLInit writes n lines of 100 bytes to
//                                  standard output, then "flood end"
//   KIV_FAULT_ALLOCATE             DLLInit allocates 1 GiB and writes each of
//                                  its pages, without looking whether it got it
//   KIV_FAULT_OWN_FILTER           DLLInit installs an unhandled-exception
//                                  filter of its own (Win32) that passes every
//                                  exception on
//   KIV_FAULT_UNPROTECT_REFERENCE  CamComputeFrame makes the pages of reference
//                                  writable (mprotect, VirtualProtect), then
//                                  writes reference.x (its own value) and
//                                  reference.z
//   KIV_FAULT_OWN_SEGV_HANDLER     CamComputeFrame installs a fault handler of
//                                  its own (natively for SIGSEGV and SIGBUS; on
//                                  Win32 a first vectored handler and an
//                                  unhandled-exception filter) that makes the
//                                  faulting page writable and returns, then
//                                  writes reference.x and reference.z; with the
//                                  value 2, on Win32 the vectored handler alone
//
// Everything else behaves as the contract asks, so that validate reports
// exactly the checks that meet the faults.
//
// Hooks for the modules of abi_faults.cmake, defined before the include:
//   KIV_FAULT_INIT_DEFINITION      what DLLInit's definition starts with, in
//                                  place of KIV_EXPORT std::int32_t KIV_CDECL
//                                  DLLInit (a function of another convention)
//   KIV_FAULT_KEY_DOWN             the function DLLInit stores in slot 17 in
//                                  place of small::keyDown (which it may call)
#ifndef KIVCAM_TESTS_BROKEN_FAULT_SWITCHES_H
#define KIVCAM_TESTS_BROKEN_FAULT_SWITCHES_H
#endif  // KIVCAM_TESTS_BROKEN_FAULT_SWITCHES_H
