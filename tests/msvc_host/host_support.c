/* The MSVC-ABI test host's support without a C runtime (host_support.h). */
#include "host_support.h"

/* Without a C runtime the compiler's own references must be met here: it
 * marks floating-point use with _fltused and may copy or clear records with
 * memcpy and memset. */
int _fltused = 0;

void* memset(void* to, int value, unsigned int size) {
  unsigned char* out = (unsigned char*)to;
  while (size-- > 0) *out++ = (unsigned char)value;
  return to;
}

/* Copies upward byte by byte, so the two ranges must not overlap with the destination above the
   source. A size of 0 touches nothing. */
void* memcpy(void* to, const void* from, unsigned int size) {
  unsigned char* out = (unsigned char*)to;
  const unsigned char* in = (const unsigned char*)from;
  while (size-- > 0) *out++ = *in++;
  return to;
}

unsigned int textLength(const char* text) {
  unsigned int length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

int sameBytes(const void* a, const void* b, unsigned int size) {
  const unsigned char* x = (const unsigned char*)a;
  const unsigned char* y = (const unsigned char*)b;
  for (unsigned int i = 0; i < size; ++i) {
    if (x[i] != y[i]) return 0;
  }
  return 1;
}

/* ---- Output ------------------------------------------------------------------- */

static char line[512];
/* Bytes waiting in line. put keeps this at 511 or less, which leaves endLine room for its newline. */
static unsigned int lineLength = 0;

/* Only gathers text: nothing is written out until endLine, and whatever would pass 511 bytes is
   dropped silently. */
void put(const char* text) {
  while (*text != '\0' && lineLength < sizeof line - 1) line[lineLength++] = *text++;
}

/* Writes exactly digits hex digits, highest first, with leading zeros: 0x1F with 4 digits gives
   0x001F. digits may be at most 16, which with the prefix and the NUL takes 19 of the 20 bytes. */
void putHex(uint64 value, int digits) {
  static const char kHex[] = "0123456789ABCDEF";
  char text[20];
  text[0] = '0';
  text[1] = 'x';
  for (int i = 0; i < digits; ++i) text[2 + i] = kHex[(value >> (4 * (digits - 1 - i))) & 15];
  text[2 + digits] = '\0';
  put(text);
}

void putInt(int32 value) {
  char text[16];
  int at = 15;
  /* Negating as unsigned keeps the lowest value defined: -2147483648 becomes 2147483648, which an
     int32 could not hold. */
  uint32 magnitude = value < 0 ? 0u - (uint32)value : (uint32)value;
  text[at] = '\0';
  /* Digits come out lowest first, so they are stored from the back of the buffer. The body runs
     once even for 0, which prints as "0". */
  do {
    text[--at] = (char)('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) text[--at] = '-';
  put(text + at);
}

void endLine(void) {
  /* WriteFile needs this destination because no OVERLAPPED is passed; the count is not looked at. */
  uint32 written = 0;
  line[lineLength++] = '\n';
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, lineLength, &written, 0);
  lineLength = 0;
}

/* ---- Expectations ------------------------------------------------------------- */

int expectations = 0;
int failures = 0;
/* What the expectations being checked have in common, said before each failure
 * ("with the x87 unit at 24-bit precision: "); empty when nothing. */
const char* failureContext = "";

/* Leaves the line open: the caller adds its own text and must finish with endLine. */
void startFailure(void) {
  ++failures;
  put("FAIL ");
  put(failureContext);
}

int expectInt(const char* what, int32 expected, int32 seen) {
  ++expectations;
  if (expected == seen) return 1;
  startFailure();
  put(what);
  put(": expected ");
  putInt(expected);
  put(", seen ");
  putInt(seen);
  endLine();
  return 0;
}

int expectTrue(const char* what, int condition) {
  ++expectations;
  if (condition) return 1;
  startFailure();
  put(what);
  endLine();
  return 0;
}

uint64 doubleBits(double value) {
  uint64 bits;
  memcpy(&bits, &value, sizeof bits);
  return bits;
}

uint32 floatBits(float value) {
  uint32 bits;
  memcpy(&bits, &value, sizeof bits);
  return bits;
}

/* Compares bit patterns, not values: 0.0 and -0.0 differ, while a NaN matches one with the same
   bits. */
void expectDouble(const char* what, double expected, double seen) {
  ++expectations;
  if (doubleBits(expected) == doubleBits(seen)) return;
  startFailure();
  put(what);
  put(": expected the double ");
  putHex(doubleBits(expected), 16);
  put(", seen ");
  putHex(doubleBits(seen), 16);
  endLine();
}

void expectFloat(const char* what, float expected, float seen) {
  ++expectations;
  if (floatBits(expected) == floatBits(seen)) return;
  startFailure();
  put(what);
  put(": expected the float ");
  putHex(floatBits(expected), 8);
  put(", seen ");
  putHex(floatBits(seen), 8);
  endLine();
}

void expectText(const char* what, const char* expected, const char* seen, unsigned int room) {
  unsigned int length = textLength(expected);
  /* The length test comes first so that the comparison, which includes the NUL, stays within room
     bytes of seen: "abc" needs a room of at least 4. */
  expectTrue(what, length < room && sameBytes(expected, seen, length + 1));
}
