// The rules' table: the rows of KIV_RULES, each with its explanation and
// examples. The explanations follow the rows' order, which the compiler checks.
#include "host/report/rules.h"

#include <array>
#include <string>

#include "host/text/text_format.h"

namespace kivhost {

// The texts are string literals, so the returned pointer stays valid for the whole run and the
// caller frees nothing.
const char* severityText(Severity severity) {
  // The switch has no default on purpose of checking: a compiler that warns about unhandled
  // enumerators can then point here when Severity gains a value.
  switch (severity) {
    case Severity::kError:
      return "error";
    case Severity::kWarning:
      return "warning";
    case Severity::kNote:
      return "note";
  }
  // Reached only by a value that none of the cases names, for example one cast from an integer. It
  // gets the gravest word, so an unexpected severity is not played down; the return also keeps
  // control from running off the end of the function, which would be undefined.
  return "error";
}

namespace {

using namespace std::string_view_literals;

// The long texts of one rule, kept apart from the short columns that KIV_RULES carries. makeRules
// joins the two halves by position, so a row here means nothing by itself: it belongs to whichever
// KIV_RULES row has the same index. The members are pointers and views into string literals, which
// lets the whole table be constexpr and lets Rule take them over without owning any memory.
struct RuleText {
  // Serves only the check in inTableOrder. makeRules takes the id of the finished Rule from
  // KIV_RULES and not from here, so this field never reaches the rules that callers see; it is
  // what lets the compiler notice a row in the wrong place.
  RuleId id;
  // A plain C text, unlike the two examples, so it must not contain a NUL byte: a reader going by
  // the terminator would lose whatever follows.
  const char* explanation;
  // A view with its own length, because an example may hold NUL bytes. In the row of kNulInName
  // the text has 20 bytes before the NUL (8 for the num_ line, 6 for the posi line, 6 for the
  // indented Ca) and 37 in all. The sv suffix takes the length from the literal and keeps all 37;
  // a view made from a plain const char* would stop at 20. Keep the suffix on new rows.
  std::string_view wrong;
  // The counterpart of wrong, under the same rule about the sv suffix. The two are easy to swap,
  // since they have the same type and the rows fill them by position: the faulty text comes first.
  std::string_view right;
};

// One row per rule, in the order of KIV_RULES. A configuration rule's examples
// are configuration files, a session rule's session files; a contract rule's
// are the module's code, wrong and as the contract wants it.
constexpr RuleText kTexts[] = {
    {RuleId::kUnknownEscape,
     "In quoted text the host knows two escapes, \\\" for a quote and \\\\ for a "
     "backslash. A backslash before anything else is an error, and the host drops "
     "it, so the text is not the one written (a path typed as it looks, C:\\cars). "
     "Write \\\\ for each backslash.",
     "num_: 1\n"
     "posi:\n"
     "    \"C:\\cars\" 0.0 1.2 -0.35\n"sv,
     "num_: 1\n"
     "posi:\n"
     "    \"C:\\\\cars\" 0.0 1.2 -0.35\n"sv},
    {RuleId::kUnterminatedQuote,
     "Quoted text ends at its closing quote on the same line; it never goes on to "
     "the next line. Without the closing quote the rest of the line is the text, so "
     "the values after it are lost and the record comes out short.",
     "num_: 1\n"
     "posi:\n"
     "    \"Red Car 0.0 1.2 -0.35\n"sv,
     "num_: 1\n"
     "posi:\n"
     "    \"Red Car\" 0.0 1.2 -0.35\n"sv},
    {RuleId::kNoBlankAfterQuote,
     "A value in quotes ends at its closing quote, and a blank must separate it from "
     "the next value. Text glued to the quote is no value the host can place: put "
     "the whole value in the quotes.",
     "num_: 1\n"
     "posi:\n"
     "    \"Red\"Car 0.0 1.2 -0.35\n"sv,
     "num_: 1\n"
     "posi:\n"
     "    \"Red Car\" 0.0 1.2 -0.35\n"sv},
    {RuleId::kQuoteInsideValue,
     "A double quote starts quoted text only at the start of a value. Inside an "
     "unquoted value it is an ordinary byte, which is almost never what was meant: "
     "quote the whole value instead.",
     "num_: 1\n"
     "posi:\n"
     "    Red\"Car 0.0 1.2 -0.35\n"sv,
     "num_: 1\n"
     "posi:\n"
     "    \"Red Car\" 0.0 1.2 -0.35\n"sv},
    {RuleId::kValueBeforeEntry,
     "Every value belongs to the keyword entry before it. Values before the file's "
     "first entry belong to none, and the host skips them; a title or a note belongs "
     "in a comment.",
     "KivCam positions\n"
     "num_: 1\n"
     "posi:\n"
     "    Car 0.0 1.2 -0.35\n"sv,
     "# KivCam positions\n"
     "num_: 1\n"
     "posi:\n"
     "    Car 0.0 1.2 -0.35\n"sv},
    {RuleId::kUtf16File,
     "The host reads its files as UTF-8. A file saved as UTF-16 (what some editors "
     "call \"Unicode\") has a zero byte beside every character, so nothing of it reads "
     "as an entry: the camera gets no positions at all. Save it as UTF-8.",
     "\xFF"
     "\xFE"
     "n\0u\0m\0_\0:\0 \01\0\n"
     "\0p\0o\0s\0i\0:\0 \0C\0a\0r\0 \00\0.\00\0 \01\0.\02\0 \0-\00\0.\03\05\0\n"
     "\0"sv,
     "num_: 1\n"
     "posi: Car 0.0 1.2 -0.35\n"sv},
    {RuleId::kEntryBehindCarriageReturn,
     "The host ends lines only at a line feed; a carriage return alone is a blank. "
     "In a file saved with carriage returns alone the whole file is one line, so an "
     "entry after one is read as a value of the entry before, and its records never "
     "reach the camera as its own.",
     "num_: 1\r"
     "posi:\r"
     "    Car 0.0 1.2 -0.35\r"sv,
     "num_: 1\n"
     "posi:\n"
     "    Car 0.0 1.2 -0.35\n"sv},
    {RuleId::kLoneCarriageReturn,
     "A carriage return that no line feed follows is a blank to the host, not a line "
     "end. Nothing is lost here, but the file's lines are not the ones an editor "
     "shows: save it with LF or CRLF line ends.",
     "num_: 1\n"
     "posi:\n"
     "    Car 0.0\r1.2 -0.35\n"sv,
     "num_: 1\n"
     "posi:\n"
     "    Car 0.0 1.2 -0.35\n"sv},
    {RuleId::kKeywordWrittenAmiss,
     "A keyword entry starts with the keyword's four bytes and ':' with no blank "
     "between, as the first token of its line; keywords compare byte for byte. A "
     "keyword written otherwise is no entry: its values belong to the entry before, "
     "and the camera misses what the entry meant to say.",
     "num_: 1\n"
     "posi\n"
     "    Car 0.0 1.2 -0.35\n"sv,
     "num_: 1\n"
     "posi:\n"
     "    Car 0.0 1.2 -0.35\n"sv},
    {RuleId::kMisspelledKeyword,
     "A word one slip away from num_ or posi where an entry would start is most "
     "likely that keyword mistyped. It is no entry, so its values go to the entry "
     "before, or the camera declines it. The fix-it is a guess: check that it is the "
     "keyword meant.",
     "num_: 1\n"
     "pos:\n"
     "    Car 0.0 1.2 -0.35\n"sv,
     "num_: 1\n"
     "posi:\n"
     "    Car 0.0 1.2 -0.35\n"sv},
    {RuleId::kUnknownKeyword,
     "The camera takes two keywords, num_ and posi, and declines every other: the "
     "entry and its values are ignored. That is harmless when the entry is meant for "
     "another plug-in, and a lost setting when it was meant for this one.",
     "num_: 1\n"
     "posi:\n"
     "    Car 0.0 1.2 -0.35\n"
     "zoom: 2\n"sv,
     "num_: 1\n"
     "posi:\n"
     "    Car 0.0 1.2 -0.35\n"sv},
    {RuleId::kValueMissing,
     "The camera reads a fixed number of values from each entry. When the entry has "
     "too few, the read fails and the field keeps what it held, so the count or the "
     "position is not the one meant.",
     "num_:\n"
     "posi:\n"
     "    Car 0.0 1.2 -0.35\n"sv,
     "num_: 1\n"
     "posi:\n"
     "    Car 0.0 1.2 -0.35\n"sv},
    {RuleId::kQuotedNumber,
     "A value in double quotes is text. The camera reads numbers with the host's "
     "number reader, which refuses text in quotes, so the value is not read at all. "
     "Numbers take no quotes.",
     "num_: \"1\"\n"
     "posi:\n"
     "    Car 0.0 1.2 -0.35\n"sv,
     "num_: 1\n"
     "posi:\n"
     "    Car 0.0 1.2 -0.35\n"sv},
    {RuleId::kIntegerOutOfRange,
     "The count is a 32-bit integer, from -2147483648 to 2147483647. A larger one is "
     "not read, and the count stays as it was.",
     "num_: 3000000000\n"
     "posi:\n"
     "    Car 0.0 1.2 -0.35\n"sv,
     "num_: 1\n"
     "posi:\n"
     "    Car 0.0 1.2 -0.35\n"sv},
    {RuleId::kMalformedInteger,
     "The count is read as a decimal integer. A value that is not one is not read, "
     "and the count stays as it was (0 for the first num_), so no record is read.",
     "num_: one\n"
     "posi:\n"
     "    Car 0.0 1.2 -0.35\n"sv,
     "num_: 1\n"
     "posi:\n"
     "    Car 0.0 1.2 -0.35\n"sv},
    {RuleId::kMalformedReal,
     "Coordinates are decimal reals, read the same whatever the machine's locale. A "
     "value that is not one is not read: the coordinate keeps what it held before, "
     "which is 0 for a new entry.",
     "num_: 1\n"
     "posi:\n"
     "    Car 0.0 1..2 -0.35\n"sv,
     "num_: 1\n"
     "posi:\n"
     "    Car 0.0 1.2 -0.35\n"sv},
    {RuleId::kCommaInReal,
     "The decimal separator is '.', and values are separated by blanks. A ',' makes "
     "the value no real at all, so the coordinate is not read.",
     "num_: 1\n"
     "posi:\n"
     "    Car 0.0 1,2 -0.35\n"sv,
     "num_: 1\n"
     "posi:\n"
     "    Car 0.0 1.2 -0.35\n"sv},
    {RuleId::kValuesRunTogether,
     "Two reals with no blank between them, as in 1.2-0.35, are one value that is no "
     "real; the record is one value short, and the next record's name is read as its "
     "last coordinate. A blank between them mends both.",
     "num_: 1\n"
     "posi:\n"
     "    Car 0.0 1.2-0.35\n"sv,
     "num_: 1\n"
     "posi:\n"
     "    Car 0.0 1.2 -0.35\n"sv},
    {RuleId::kRealOutOfRange,
     "A double holds at most about 1.8e308 in magnitude. A real beyond it is not "
     "read, and the coordinate keeps what it held.",
     "num_: 1\n"
     "posi:\n"
     "    Car 0.0 1e400 -0.35\n"sv,
     "num_: 1\n"
     "posi:\n"
     "    Car 0.0 1.2 -0.35\n"sv},
    {RuleId::kRealUnderflow,
     "A real nearer to 0 than the smallest double (4.9e-324) is read as 0. That is a "
     "real, but likely not the one meant.",
     "num_: 1\n"
     "posi:\n"
     "    Car 0.0 1.2 1e-400\n"sv,
     "num_: 1\n"
     "posi:\n"
     "    Car 0.0 1.2 -0.35\n"sv},
    {RuleId::kNameCut,
     "The camera keeps names in 48 bytes with their closing NUL, so the host hands "
     "it at most 47 bytes of a name and cuts the rest. An object's name is compared "
     "with the cut name, so only a name of those 47 bytes matches.",
     "num_: 1\n"
     "posi:\n"
     "    A_name_of_forty_eight_bytes_that_the_camera_cuts 0.0 1.2 -0.35\n"sv,
     "num_: 1\n"
     "posi:\n"
     "    A_name_the_camera_keeps_whole 0.0 1.2 -0.35\n"sv},
    {RuleId::kValueLeftOver,
     "The camera reads one value from num_ and skips the others. A value left over "
     "is most likely a record or a count meant for somewhere else.",
     "num_: 1 2\n"
     "posi:\n"
     "    Car 0.0 1.2 -0.35\n"sv,
     "num_: 1\n"
     "posi:\n"
     "    Car 0.0 1.2 -0.35\n"sv},
    {RuleId::kPosiBeforeNum,
     "The camera reads a posi's records into a table that num_ sizes. A posi before "
     "any num_ meets an empty table, so none of its records is read: the count must "
     "come first.",
     "posi:\n"
     "    Car 0.0 1.2 -0.35\n"
     "num_: 1\n"sv,
     "num_: 1\n"
     "posi:\n"
     "    Car 0.0 1.2 -0.35\n"sv},
    {RuleId::kRecordsAfterZeroCount,
     "A count of 0 leaves the camera's table empty, so the records of a posi after "
     "it are never read.",
     "num_: 0\n"
     "posi:\n"
     "    Car 0.0 1.2 -0.35\n"sv,
     "num_: 1\n"
     "posi:\n"
     "    Car 0.0 1.2 -0.35\n"sv},
    {RuleId::kSecondPosi,
     "The camera fills its table from the first entry at every posi; it does not "
     "append. A second posi with no num_ between replaces the records of the first, "
     "which are never used. Put all records in one posi, and their count in num_.",
     "num_: 2\n"
     "posi:\n"
     "    Car 0.0 1.2 -0.35\n"
     "    Van 0.1 1.0 -0.30\n"
     "posi:\n"
     "    Bus 0.0 2.4 -0.80\n"
     "    Cab 0.0 1.3 -0.45\n"sv,
     "num_: 4\n"
     "posi:\n"
     "    Car 0.0 1.2 -0.35\n"
     "    Van 0.1 1.0 -0.30\n"
     "    Bus 0.0 2.4 -0.80\n"
     "    Cab 0.0 1.3 -0.45\n"sv},
    {RuleId::kMoreRecords,
     "The camera reads as many records as num_ says and stops. Records past the "
     "count are never read, so their objects get the host's own camera. The fix-it "
     "sets the count to the records there are.",
     "num_: 1\n"
     "posi:\n"
     "    Car 0.0 1.2 -0.35\n"
     "    Van 0.1 1.0 -0.30\n"sv,
     "num_: 2\n"
     "posi:\n"
     "    Car 0.0 1.2 -0.35\n"
     "    Van 0.1 1.0 -0.30\n"sv},
    {RuleId::kFewerRecords,
     "The camera reads as many records as num_ says. With fewer records, the reads "
     "past them fail, and the entries past them keep an empty name (or what they "
     "held), so they are useless slots. The fix-it sets the count to the records "
     "there are.",
     "num_: 2\n"
     "posi:\n"
     "    Car 0.0 1.2 -0.35\n"sv,
     "num_: 1\n"
     "posi:\n"
     "    Car 0.0 1.2 -0.35\n"sv},
    {RuleId::kMoreValues,
     "The camera reads four values a record (name x y z) for as many records as the "
     "count, and skips the rest. Values past those it reads are never used. The "
     "check says this only when no slip of a record (a value too many, a name with "
     "blanks) is said already, so no small file shows it.",
     ""sv, ""sv},
    {RuleId::kFewerValues,
     "The camera reads four values a record (name x y z) for as many records as the "
     "count, whatever the lines. When the values run out first, the last entries "
     "keep an empty name or what they held before. A syntax error that took values "
     "with it (a quote left open) is the usual cause; mend it first.",
     "num_: 1\n"
     "posi:\n"
     "    Car 0.0 1.2 \"-0.35\n"sv,
     "num_: 1\n"
     "posi:\n"
     "    Car 0.0 1.2 -0.35\n"sv},
    {RuleId::kSecondNum,
     "Each num_ resizes the camera's table, keeping the entries that fit and zeroing "
     "new ones, and a later posi fills it again from its first entry. A second num_ "
     "is most likely left over from an edit.",
     "num_: 1\n"
     "posi:\n"
     "    Car 0.0 1.2 -0.35\n"
     "num_: 1\n"sv,
     "num_: 1\n"
     "posi:\n"
     "    Car 0.0 1.2 -0.35\n"sv},
    {RuleId::kNegativeCount,
     "A negative count leaves the camera's table empty, and no record of a later "
     "posi is read.",
     "num_: -1\n"
     "posi:\n"
     "    Car 0.0 1.2 -0.35\n"sv,
     "num_: 1\n"
     "posi:\n"
     "    Car 0.0 1.2 -0.35\n"sv},
    {RuleId::kZeroCount,
     "A count of 0 leaves the camera's table empty, so every object gets the host's "
     "fallback camera. That may be meant, to turn the camera off; it is worth a "
     "look.",
     "num_: 0\n"sv,
     "num_: 1\n"
     "posi:\n"
     "    Car 0.0 1.2 -0.35\n"sv},
    {RuleId::kCountTooLarge,
     "The camera's table holds at most 29826161 entries (2^31 - 1 bytes at 72 bytes "
     "an entry). A larger count leaves the table empty, and no record is read.",
     "num_: 29826162\n"
     "posi:\n"
     "    Car 0.0 1.2 -0.35\n"sv,
     "num_: 1\n"
     "posi:\n"
     "    Car 0.0 1.2 -0.35\n"sv},
    {RuleId::kCountBeyondDll,
     "The 32-bit DLL allocates its table in one block, in an address space the host, "
     "its DLLs and heaps share: more than 512 MiB (7064090 entries) is likely "
     "refused there, and the table is left empty.",
     "num_: 7064091\n"
     "posi:\n"
     "    Car 0.0 1.2 -0.35\n"sv,
     "num_: 1\n"
     "posi:\n"
     "    Car 0.0 1.2 -0.35\n"sv},
    {RuleId::kNoNum,
     "Without num_ the camera's table stays empty, so every object gets the host's "
     "fallback camera.",
     "# positions to come\n"sv,
     "num_: 1\n"
     "posi:\n"
     "    Car 0.0 1.2 -0.35\n"sv},
    {RuleId::kNoPosi,
     "num_ sizes the camera's table, but only a posi names its entries. Without one "
     "every entry is empty, and every object gets the host's fallback camera.",
     "num_: 1\n"sv,
     "num_: 1\n"
     "posi:\n"
     "    Car 0.0 1.2 -0.35\n"sv},
    {RuleId::kDuplicateName,
     "The camera looks a name up from the table's start and takes the first entry of "
     "it, so a later entry of the same name (after cutting at 47 bytes) is never "
     "used.",
     "num_: 2\n"
     "posi:\n"
     "    Car 0.0 1.2 -0.35\n"
     "    Car 0.1 1.0 -0.30\n"sv,
     "num_: 2\n"
     "posi:\n"
     "    Car 0.0 1.2 -0.35\n"
     "    Van 0.1 1.0 -0.30\n"sv},
    {RuleId::kOutlier,
     "An offset far outside the spread of the others on one axis is most often a "
     "slip: a decimal point moved or a sign lost. So is a value whose sign differs "
     "from that of all the others but a few, turned of their size (one camera in front "
     "of its object among cameras behind theirs); an axis whose values straddle zero "
     "gets no such finding. The camera places the object there all the same. Tables "
     "of 8 entries or more are looked at.",
     "num_: 8\n"
     "posi:\n"
     "    Car 0.0 1.2 -0.35\n"
     "    Van 0.1 1.0 -0.30\n"
     "    Bus 0.0 2.4 -0.80\n"
     "    Taxi 0.0 1.1 -0.40\n"
     "    Jeep 0.1 1.4 -0.50\n"
     "    Tram -0.2 1.6 -0.60\n"
     "    Cab 0.0 1.3 -0.45\n"
     "    Lorry 0.0 1.9 -70.0\n"sv,
     "num_: 8\n"
     "posi:\n"
     "    Car 0.0 1.2 -0.35\n"
     "    Van 0.1 1.0 -0.30\n"
     "    Bus 0.0 2.4 -0.80\n"
     "    Taxi 0.0 1.1 -0.40\n"
     "    Jeep 0.1 1.4 -0.50\n"
     "    Tram -0.2 1.6 -0.60\n"
     "    Cab 0.0 1.3 -0.45\n"
     "    Lorry 0.0 1.9 -0.70\n"sv},
    {RuleId::kEmptyName,
     "An object is matched by its name, and no object has an empty one, so an entry "
     "with an empty name is never used.",
     "num_: 1\n"
     "posi:\n"
     "    \"\" 0.0 1.2 -0.35\n"sv,
     "num_: 1\n"
     "posi:\n"
     "    Car 0.0 1.2 -0.35\n"sv},
    {RuleId::kNulInName,
     "The camera compares names as C texts, which end at the first NUL byte. A name "
     "holding one is only the part before it: another object's name, or an empty "
     "one.",
     "num_: 1\n"
     "posi:\n"
     "    Ca\0r 0.0 1.2 -0.35\n"sv,
     "num_: 1\n"
     "posi:\n"
     "    Car 0.0 1.2 -0.35\n"sv},
    {RuleId::kUnquotedName,
     "Values are separated by blanks, so an unquoted name with a blank is two "
     "values: the words after the first are read as its coordinates, and the records "
     "after it out of step. A name with blanks needs double quotes.",
     "num_: 1\n"
     "posi:\n"
     "    Red Car 0.0 1.2 -0.35\n"sv,
     "num_: 1\n"
     "posi:\n"
     "    \"Red Car\" 0.0 1.2 -0.35\n"sv},
    {RuleId::kNumberAsName,
     "A record's name that is a number most often means that a record before it has "
     "a value too many or too few, so the camera reads the records out of step. If "
     "the number is the name, quote it; the fix-it is a guess.",
     "num_: 1\n"
     "posi:\n"
     "    12 0.0 1.2 -0.35\n"sv,
     "num_: 1\n"
     "posi:\n"
     "    \"12\" 0.0 1.2 -0.35\n"sv},
    {RuleId::kInvisibleCharacter,
     "A name in quotes may hold a character that shows as nothing or as a plain "
     "blank (a no-break space, a zero-width space). An object whose name is typed "
     "plainly never matches it.",
     "num_: 1\n"
     "posi:\n"
     "    \"Red\xC2"
     "\xA0"
     "Car\" 0.0 1.2 -0.35\n"sv,
     "num_: 1\n"
     "posi:\n"
     "    \"Red Car\" 0.0 1.2 -0.35\n"sv},
    {RuleId::kCommentAfterName,
     "'#' and ';' start a comment anywhere outside quotes, so in Car#1 the name is "
     "Car and the rest of the line is not read. The fix-it quotes the name with its "
     "'#'; it is a guess, since the comment may be meant.",
     "num_: 1\n"
     "posi:\n"
     "    Car#1\n"
     "        0.0 1.2 -0.35\n"sv,
     "num_: 1\n"
     "posi:\n"
     "    \"Car#1\" 0.0 1.2 -0.35\n"sv},
    {RuleId::kCommentTakesValues,
     "'#' and ';' start a comment anywhere outside quotes. A comment right after a "
     "name takes the rest of the line with it, the record's values too, so the "
     "record has none. A name that holds '#' or ';' needs double quotes.",
     "num_: 1\n"
     "posi:\n"
     "    Car#1 0.0 1.2 -0.35\n"sv,
     "num_: 1\n"
     "posi:\n"
     "    \"Car#1\" 0.0 1.2 -0.35\n"sv},
    {RuleId::kShortRecord,
     "A record is a name and three coordinates. When one is missing, the camera "
     "reads the next record's name as this one's last coordinate, and every record "
     "after it out of step.",
     "num_: 2\n"
     "posi:\n"
     "    Car 0.0 1.2\n"
     "    Van 0.1 1.0 -0.30\n"sv,
     "num_: 2\n"
     "posi:\n"
     "    Car 0.0 1.2 -0.35\n"
     "    Van 0.1 1.0 -0.30\n"sv},
    {RuleId::kExtraValues,
     "A record is a name and three coordinates. A value too many is read as the next "
     "record's name, and every record after it out of step.",
     "num_: 1\n"
     "posi:\n"
     "    Car 0.0 1.2 -0.35 0.5\n"sv,
     "num_: 1\n"
     "posi:\n"
     "    Car 0.0 1.2 -0.35\n"sv},
    {RuleId::kNonFiniteCoordinate,
     "The host's reader takes nan and inf as reals, but a position that is not a "
     "number, or infinite, places the camera nowhere; for z the view value takes k = "
     "0 or 2147483647.",
     "num_: 1\n"
     "posi:\n"
     "    Car 0.0 inf -0.35\n"sv,
     "num_: 1\n"
     "posi:\n"
     "    Car 0.0 1.2 -0.35\n"sv},
    {RuleId::kHugeZ,
     "The camera's view value uses |z| truncated to an integer. A z of magnitude "
     "2^31 or more does not fit, and k becomes 2147483647.",
     "num_: 1\n"
     "posi:\n"
     "    Car 0.0 1.2 -3e9\n"sv,
     "num_: 1\n"
     "posi:\n"
     "    Car 0.0 1.2 -0.35\n"sv},
    {RuleId::kUnusedSuppression,
     "A suppression comment allows the warnings of the rules it names on its own "
     "line and on the line after it. One that allows nothing there is most likely "
     "left over from an edit, or on the wrong line; a later warning of that rule "
     "would then go unseen. Remove it, or move it next to the warning it is for.",
     "num_: 1\n"
     "posi:\n"
     "    Car 0.0 1.2 -0.35  # kivcam-host: allow outlier\n"sv,
     "num_: 1\n"
     "posi:\n"
     "    Car 0.0 1.2 -0.35\n"sv},
    {RuleId::kMalformedSuppression,
     "A comment that starts with kivcam-host: is a suppression: allow, then the "
     "rules it allows by code or name, separated by blanks or commas. Any other text "
     "after kivcam-host:, no rule, a rule that is none, or a rule of a session or of "
     "validate is refused, so that a typo cannot silence a warning by accident or "
     "leave it unsilenced unnoticed.",
     "num_: 8\n"
     "posi:\n"
     "    Car 0.0 1.2 -0.35\n"
     "    Van 0.1 1.0 -0.30\n"
     "    Bus 0.0 2.4 -0.80\n"
     "    Taxi 0.0 1.1 -0.40\n"
     "    Jeep 0.1 1.4 -0.50\n"
     "    Tram -0.2 1.6 -0.60\n"
     "    Cab 0.0 1.3 -0.45\n"
     "    Lorry 0.0 1.9 -70.0  # kivcam-host: allow outlyer\n"sv,
     "num_: 8\n"
     "posi:\n"
     "    Car 0.0 1.2 -0.35\n"
     "    Van 0.1 1.0 -0.30\n"
     "    Bus 0.0 2.4 -0.80\n"
     "    Taxi 0.0 1.1 -0.40\n"
     "    Jeep 0.1 1.4 -0.50\n"
     "    Tram -0.2 1.6 -0.60\n"
     "    Cab 0.0 1.3 -0.45\n"
     "    Lorry 0.0 1.9 -70.0  # kivcam-host: allow outlier\n"sv},
    {RuleId::kErrorSuppression,
     "Only warnings can be suppressed: an error is what the camera cannot use as the "
     "file stands, and hiding it would hide a broken file. Mend the file instead.",
     "num_: 2\n"
     "posi:\n"
     "    Car 0.0 1.2 -0.35\n"
     "    Car 0.1 1.0 -0.30  # kivcam-host: allow duplicate-name\n"sv,
     "num_: 2\n"
     "posi:\n"
     "    Car 0.0 1.2 -0.35\n"
     "    Van 0.1 1.0 -0.30\n"sv},
    {RuleId::kSessionTooLarge,
     "kivcam-host reads at most 512 MiB of a session; the steps past that are not "
     "read. A session that large is most likely not a session file at all.",
     ""sv, ""sv},
    {RuleId::kSessionLineTooLong,
     "A step takes a few values, so a line longer than 65536 bytes is not a step; it "
     "is not read, and the next line is.",
     ""sv, ""sv},
    {RuleId::kStepValueMissing,
     "Each step has a fixed list of values: view takes an object's name, its angle "
     "in degrees, and two vectors of three reals (the base and the reference vector). A line that "
     "ends early is no step, "
     "and it is not replayed.",
     "view Car 10 0 0 0 1 0\n"sv, "view Car 10 0 0 0 1 0 0\n"sv},
    {RuleId::kFloatOutOfRange,
     "The host hands the camera the angle as a float. A value beyond a float's range "
     "(3.4e38) would reach it as an infinity.",
     "view Car 1e39 0 0 0 1 0 0\n"sv, "view Car 10 0 0 0 1 0 0\n"sv},
    {RuleId::kStepExtraValue,
     "A step's line holds its values and nothing after them; a value more is most "
     "likely a step written on the wrong line. The line is not replayed.",
     "key left 2\n"sv, "key left\n"sv},
    {RuleId::kMalformedKey,
     "key takes left, right or a decimal key code. Anything else is no key, and the "
     "line is not replayed.",
     "key up\n"sv, "key left\n"sv},
    {RuleId::kMalformedCameraType,
     "active takes a camera type of exactly four bytes, such as kivc or cock. Any "
     "other length is no type, and the line is not replayed.",
     "active kiv\n"sv, "active kivc\n"sv},
    {RuleId::kUnknownStep,
     "A session line starts with its step: view, key or active. Any other word is no "
     "step, and the line is not replayed; the fix-it, when a step is near, is a "
     "guess.",
     "veiw Car 10 0 0 0 1 0 0\n"sv, "view Car 10 0 0 0 1 0 0\n"sv},
    {RuleId::kCheckExports,
     "The host finds the module's functions by their exact exported names. A name "
     "missing or mangled (a C++ name, a stdcall @n suffix) means the host cannot "
     "load the module at all.",
     "// KivCam.def\n"
     "EXPORTS\n"
     "    DLLGetSDKVersion\n"
     "    DLLInit\n"
     "    DLLInitPrivate\n"
     "    DLLGetReferenceNumber\n"sv,
     "// KivCam.def\n"
     "EXPORTS\n"
     "    DLLGetSDKVersion\n"
     "    DLLInit\n"
     "    DLLInitPrivate\n"
     "    DLLKill\n"
     "    DLLGetReferenceNumber\n"sv},
    {RuleId::kCheckSdkVersion,
     "The host asks the version of its interface the module was built for, before "
     "and after initialising it, and refuses a module that does not answer 200.",
     "int32_t DLLGetSDKVersion(void) { return 100; }\n"sv,
     "int32_t DLLGetSDKVersion(void) { return 200; }\n"sv},
    {RuleId::kCheckReferenceNumber,
     "The host gives the module a reference number in DLLInitPrivate and asks it "
     "back later; the module must answer 0 before and the number given after.",
     "int32_t DLLInitPrivate(const GenericFunction* services, int32_t number) {\n"
     "    return number;  /* not kept */\n"
     "}\n"sv,
     "int32_t DLLInitPrivate(const GenericFunction* services, int32_t number) {\n"
     "    referenceNumber = number;\n"
     "    return number;\n"
     "}\n"sv},
    {RuleId::kCheckInfoRecord,
     "DLLInit fills the information record's texts (each NUL-terminated within its "
     "field) and its number, and writes nothing else of it: the host reads the "
     "fields as C texts.",
     "memcpy(info->name, \"KivCam\", 6);  /* no NUL */\n"sv,
     "copyField(info->name, \"KivCam\");\n"sv},
    {RuleId::kCheckCallbackRecord,
     "DLLInit writes the camera's callback slots of the record it is given, and no "
     "other: the host owns the other slots.",
     "callbacks[kSlotCount] = (GenericFunction)&extra;\n"sv,
     "callbacks[kCamComputeFrameSlot] = (GenericFunction)&CamComputeFrame;\n"sv},
    {RuleId::kCheckRegistration,
     "DLLInit registers its camera as type \"kivc\" of class \"came\", with the handle "
     "it was given, once its records are filled.",
     "HostRegisterType(handle, \"kivc\", \"came\");  /* type and class swapped */\n"sv,
     "HostRegisterType(handle, \"came\", \"kivc\");\n"sv},
    {RuleId::kCheckFileRequest,
     "The module reads its configuration with one request: open \"modules\\KivCam.txt\" "
     "for reading text, process, close.",
     "HostFileOpen(\"modules\\\\KivCam.txt\", \"r\");\n"sv,
     "HostFileOpen(\"modules\\\\KivCam.txt\", \"rt\");\n"sv},
    {RuleId::kCheckMissingFile,
     "Without its file, DLLInit still answers 1, and neither processes nor closes a "
     "file it never opened.",
     "HostFileOpen(path, \"rt\");\n"
     "HostFileProcess(path);\n"
     "HostFileClose(path);\n"sv,
     "if (HostFileOpen(path, \"rt\") != 0) {\n"
     "    HostFileProcess(path);\n"
     "    HostFileClose(path);\n"
     "}\n"sv},
    {RuleId::kCheckNegativeOpen,
     "HostFileOpen answers 0 for a file it could not open; any other answer, a "
     "negative one too, means it is open.",
     "if (HostFileOpen(path, \"rt\") > 0) { ... }\n"sv,
     "if (HostFileOpen(path, \"rt\") != 0) { ... }\n"sv},
    {RuleId::kCheckInstances,
     "CamCreateInstance makes an instance only for class \"came\" and type \"kivc\", and "
     "tags it \"kivc\"; the host asks it for every camera type it knows.",
     "if (cls == CAME) return makeInstance();\n"sv,
     "if (cls == CAME && type == KIVC) return makeTaggedInstance(KIVC);\n"sv},
    {RuleId::kCheckDisplayName,
     "CamGetName copies \"Kiv Camera\" into the host's buffer as strncpy does, never "
     "past the length it is given.",
     "strcpy(buffer, \"Kiv Camera\");\n"sv, "strncpy(buffer, \"Kiv Camera\", length);\n"sv},
    {RuleId::kCheckOwnServiceCopy,
     "The module copies the host's service table once, in DLLInitPrivate, and calls "
     "through its copy; it never writes the host's table.",
     "services = hostTable;  /* the host's own table */\n"sv,
     "memcpy(services, hostTable, sizeof services);\n"sv},
    {RuleId::kCheckKill,
     "DLLKill does nothing: the host has already closed the file, and both records "
     "stay as DLLInit left them.",
     "void DLLKill(void) { HostFileClose(path); }\n"sv, "void DLLKill(void) {}\n"sv},
    {RuleId::kCheckKeywordIntake,
     "The camera reads \"num_\" and then \"posi\" in order through the host's reader, "
     "texts in 48 bytes, and looks names up byte for byte.",
     "HostReadText(name, 47);\n"sv, "HostReadText(name, 48);\n"sv},
    {RuleId::kCheckKeywordOrder,
     "A \"posi\" before any \"num_\", or after a count of 0 or less, reads nothing.",
     "if (count < 1) count = 1;\n"sv, "if (count < 0) count = 0;\n"sv},
    {RuleId::kCheckFailedReads,
     "A read that fails stores nothing: the count, a name and each coordinate keep "
     "what they held.",
     "int32_t count = 0;\n"
     "HostReadInteger(&count);\n"sv,
     "int32_t count = table.count;\n"
     "HostReadInteger(&count);\n"sv},
    {RuleId::kCheckOtherKeywords,
     "Keywords other than \"num_\" and \"posi\" are declined with 0, and nothing of them "
     "is read.",
     "if (keyword != NUM_) readPositions();\n"sv,
     "if (keyword == POSI) readPositions(); else if (keyword != NUM_) return 0;\n"sv},
    {RuleId::kCheckLookup,
     "The lookup takes the first entry of the exact name, as the host's own tables "
     "do.",
     "for (i = count - 1; i >= 0; --i) if (same(name, i)) return i;\n"sv,
     "for (i = 0; i < count; ++i) if (same(name, i)) return i;\n"sv},
    {RuleId::kCheckPlacement,
     "A placed frame makes the service calls of the contract in order, and its "
     "arithmetic is exactly the contract's, in double precision, to the bit.",
     "float x = (float)reference.x + (float)entry.x;\n"sv, "double x = reference.x + entry.x;\n"sv},
    {RuleId::kCheckPlacementDivisor,
     "The view value's divisor is |z| truncated to an integer, plus 2.", "k = (int32_t)z;\n"sv,
     "k = (int32_t)fabs(z);\n"sv},
    {RuleId::kCheckFrameVectors,
     "CamComputeFrame writes through neither the base nor the reference vector, and "
     "never reads reference.z: the host may hand it vectors it must not change.",
     "base->y = position->y;\n"sv,
     "Vec3 height = *base;\n"
     "height.y = position->y;\n"sv},
    {RuleId::kCheckPlacementAlias,
     "The host may hand one vector as both the reference and the position; the "
     "placement must come out the same.",
     "double dividend = copyOfReference.x;  /* taken before the position was written */\n"sv,
     "double dividend = reference->x;\n"sv},
    {RuleId::kCheckFallback,
     "An object without an entry gets the answer of HostFallback(\"cock\"), the host's "
     "own camera, with the code's first byte most significant.",
     "FourCC code; memcpy(&code, \"cock\", 4);\n"sv, "FourCC code = makeFourCC(\"cock\");\n"sv},
    {RuleId::kCheckKeys,
     "Keys 75 and 77 turn the view by one degree while \"kivc\" is active, and "
     "CamKeyDown makes no other service call.",
     "if (active != COCK) turn(key);\n"sv, "if (active == KIVC) turn(key);\n"sv},
    {RuleId::kCheckCallingConvention,
     "Every export and callback is cdecl: the caller removes the arguments. A "
     "stdcall function removes them itself, and the host's stack is off by their "
     "size after every call.",
     "int32_t __stdcall DLLInit(GenericFunction* callbacks, PluginInfo* info, int32_t handle);\n"sv,
     "int32_t KIV_CDECL DLLInit(GenericFunction* callbacks, PluginInfo* info, int32_t handle);\n"sv},
    {RuleId::kCheckStackAlignment,
     "The host calls with a stack aligned to 4 bytes only; a function that assumes "
     "16 (aligned SSE loads of its locals) faults there.",
     "__attribute__((force_align_arg_pointer)) left out, -mstackrealign not given\n"sv,
     "built with -mstackrealign (or -mincoming-stack-boundary=2)\n"sv},
    {RuleId::kCheckCalleeSavedRegisters,
     "Every export and callback keeps the registers its caller relies on (ebx, esi, "
     "edi, ebp on i686), as the platform's calling convention says.",
     "asm volatile(\"xor %%ebx, %%ebx\" ::: );  /* ebx not declared clobbered */\n"sv,
     "asm volatile(\"xor %%ebx, %%ebx\" ::: \"ebx\");\n"sv},
    {RuleId::kCheckControlState,
     "Every export and callback leaves the x87 control word, MXCSR and the direction "
     "flag as it found them: the host's own arithmetic depends on them.",
     "_controlfp(_PC_24, _MCW_PC);\n"sv,
     "unsigned int saved = _controlfp(0, 0);\n"
     "/* ... */\n"
     "_controlfp(saved, _MCW_PC);\n"sv},
    {RuleId::kCheckX87Precision,
     "A placed frame's values must not depend on the x87 precision the host's "
     "process has set: the module computes in SSE2.",
     "built with -mfpmath=387\n"sv, "built with -msse2 -mfpmath=sse\n"sv},
};

// Compares each row's id with the row's index, at compile time. With the first two rows swapped,
// kTexts[0].id would be kUnterminatedQuote, whose value is 1, and 1 != 0 gives false at the first
// step. Everything that indexes by RuleId further down rests on this equality.
constexpr bool inTableOrder() {
  // The loop runs over the rows there are, not over kRuleCount, so it never reads past a table
  // that is too short. For the same reason a missing last row goes unnoticed here, and the count
  // has to be asserted separately.
  for (std::size_t i = 0; i < std::size(kTexts); ++i) {
    if (static_cast<std::size_t>(kTexts[i].id) != i) return false;
  }
  return true;
}
// The array's bound is deduced from its initializer, so a forgotten row makes the table shorter
// instead of leaving an empty row at the end. Comparing the size with kRuleCount turns that into a
// build error, and does the same for a row too many.
static_assert(std::size(kTexts) == kRuleCount, "every rule has its explanation");
// Catches what the count cannot: a new rule placed in the middle of KIV_RULES whose text was
// appended at the end here gives the right number of rows, yet from the place of insertion on each
// explanation would stand beside another rule. To add a rule, put its text at the same position as
// its KIV_RULES row.
static_assert(inTableOrder(), "the explanations follow the order of KIV_RULES");

// Builds the full table by walking KIV_RULES and kTexts in step. KIV_RULES has to expand to
// exactly kRuleCount rows, in the order of the RuleId values: a row more would write past the
// array, and a row fewer would leave a value-initialised Rule at the end.
std::array<Rule, kRuleCount> makeRules() {
  // Value-initialised first, since the elements are assigned one at a time by the expanded rows
  // and not listed in an initializer.
  std::array<Rule, kRuleCount> rules{};
  // The one index for both tables. Each expanded row uses it to choose the element to fill and the
  // texts to take, then raises it, so the first row joins RuleId::kUnknownEscape with kTexts[0],
  // the second RuleId::kUnterminatedQuote with kTexts[1], and so on.
  std::size_t i = 0;
// Turns one row of KIV_RULES into one assignment. ID, SEVERITY and FIX are written in the rows as
// bare enumerator names, and the macro puts the enumeration's name before them; CODE, NAME and
// SUMMARY go in as they stand. The initializer is positional, so its order must follow the order
// of the members of Rule: a swap of two members of the same type, such as wrong and right, would
// still compile.
#define KIV_RULE_ROW(ID, CODE, NAME, SEVERITY, FIX, SUMMARY) \
  rules[i] = Rule{RuleId::ID,                                \
                  CODE,                                      \
                  NAME,                                      \
                  Severity::SEVERITY,                        \
                  FixCertainty::FIX,                         \
                  SUMMARY,                                   \
                  kTexts[i].explanation,                     \
                  kTexts[i].wrong,                           \
                  kTexts[i].right};                          \
  ++i;
  // KIV_RULES applies the macro it is given to each of its rows, so this single line becomes the
  // whole run of assignments. No semicolon follows, because each expansion already ends with its
  // own. The macro is undefined right after, so that its name does not leak into the rest of the
  // file.
  KIV_RULES(KIV_RULE_ROW)
#undef KIV_RULE_ROW
  return rules;
}

// The table is a local static, built on the first call and kept from then on. A caller that runs
// during the initialisation of another file's globals therefore still finds it filled, which a
// global array built by makeRules would not promise. Return it by reference: ruleOf, findRule,
// rulesBegin and rulesEnd hand out addresses of its elements.
const std::array<Rule, kRuleCount>& rules() {
  // The language lets one thread run this initialisation while others wait for it, so no lock is
  // needed. makeRules must not call rules() in turn, directly or through ruleOf or findRule, since
  // entering the initialisation again is undefined. The table is const, so it can be read from
  // several threads afterwards.
  static const std::array<Rule, kRuleCount> table = makeRules();
  return table;
}

// Holds the finished tag of each rule, at the same index as the rule itself. The strings have to
// be stored somewhere lasting because ruleTag returns only a view: a view of a string put together
// inside that function would dangle as soon as it returned.
const std::array<std::string, kRuleCount>& tags() {
  // The lambda runs once, on the first call, and is invoked on the spot by the parentheses after
  // its body; this fills the strings with a loop and still leaves the table const. It calls
  // rules(), so the first request for a tag may build both tables. The dependency must stay
  // one-way: if makeRules needed a tag, the two initialisations would enter each other.
  static const std::array<std::string, kRuleCount> table = [] {
    std::array<std::string, kRuleCount> made;
    for (std::size_t i = 0; i < kRuleCount; ++i) {
      // Starts from a std::string because two C texts cannot be joined with +; from there on each
      // + appends to a string. A rule with code X12 and name some-name gets the tag [X12
      // some-name], with one blank between the two and none inside the brackets. The characters
      // are copied, so the tag does not refer back to the rule.
      made[i] = std::string("[") + rules()[i].code + " " + rules()[i].name + "]";
    }
    // Views of the strings may be taken only once they are in the static table. A view taken of
    // made inside the lambda could point into a short string's own buffer, which does not survive
    // a move.
    return made;
  }();
  return table;
}

}  // namespace

// The scope is worked out from the rule's code and not stored, so the two cannot disagree. The
// price is that the first letter of a code carries meaning: changing it moves the rule to another
// scope.
RuleScope Rule::scope() const {
  // The comparison is with capital letters only, unlike findRule, which ignores the case of a
  // code. A row of KIV_RULES written with a small s or v would still be found by its code but
  // would be taken for a configuration rule.
  switch (code[0]) {
    case 'S':
      return RuleScope::kSession;
    case 'V':
      return RuleScope::kContract;
    // Every other first character ends here, not just one expected letter. A new family of rules
    // with a letter of its own needs a case above; without it, its rules count as configuration
    // rules and nothing reports it.
    default:
      return RuleScope::kConfiguration;
  }
}

// Goes straight to the element, without a search, because the value of an id is its index in the
// table: kNoBlankAfterQuote has the value 2 and is the third row. The reference points into the
// static table, so it may be kept, and two calls with the same id give the same object.
const Rule& ruleOf(RuleId id) {
  // The index operator of std::array does not check its bound, so the id has to be one of the
  // enumerators that have a row. A number cast to RuleId must be checked against kRuleCount before
  // it comes here.
  return rules()[static_cast<std::size_t>(id)];
}

// With rulesEnd, gives callers the table as a plain pointer range in the order of the ids, without
// showing them the array or the function that holds it. Subtracting the result from a rule's
// address gives the value of its id.
const Rule* rulesBegin() {
  return rules().data();
}

// One past the last rule: the pointer is there to be compared with and must not be read. Both ends
// come from the same static array, which is what makes comparing and subtracting them valid; if
// rules() returned a copy, they would point into two different arrays.
const Rule* rulesEnd() {
  return rules().data() + rules().size();
}

// Looks a rule up by what a user may type. The code matches in capital or small letters, the name
// only exactly as the table has it: x12 finds a rule with code X12, while Some-Name does not find
// one named some-name. The whole text has to match, so a prefix or a surrounding blank finds
// nothing.
const Rule* findRule(std::string_view codeOrName) {
  // Lowered once before the loop, since it is the same for all the rows. The original spelling is
  // still needed below for the name, so codeOrName itself stays as it was given.
  const std::string lower = asciiLower(codeOrName);
  // The loop variable has to be a reference. The function returns its address, and with a copy
  // that would be the address of a local that is gone after the return.
  for (const Rule& rule : rules()) {
    // Both sides of the code comparison are lowered, so the table may keep its codes in capitals,
    // as scope() expects. The code and the name of one row are tried before the next row, so if a
    // text fitted two rules, the earlier row would win; codes and names have to be unique for the
    // later one to be reachable.
    if (lower == asciiLower(rule.code) || codeOrName == rule.name) return &rule;
  }
  // No match is an ordinary outcome, for instance for a mistyped name, so it is told by a null
  // pointer and the caller has to test for it before using the result.
  return nullptr;
}

// The view looks into the static table of tags, so it may be kept or printed later without a copy,
// and asking again for the same rule builds nothing new.
std::string_view ruleTag(RuleId id) {
  // The id serves as an index here just as in ruleOf and is equally unchecked. The right tag comes
  // out because tags() was filled by walking rules() from index 0 up.
  return tags()[static_cast<std::size_t>(id)];
}

}  // namespace kivhost
