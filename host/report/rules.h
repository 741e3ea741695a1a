// The rules: every finding that check and run can raise, and every contract
// check of validate, each a row of one table. A finding is made only with its
// rule (Diagnostic's constructor takes a RuleId), so the table is the whole
// answer to "which findings exist?".
#ifndef KIVCAM_HOST_REPORT_RULES_H
#define KIVCAM_HOST_REPORT_RULES_H

#include <cstddef>
#include <string_view>

namespace kivhost {

// The gravest comes first: kError is 0, kWarning 1, kNote 2. The rows of KIV_RULES write these
// names bare, and as this is a scoped enum, a macro that expands the SEVERITY column has to put
// Severity:: in front of it. The grade reaches further than the printed word: findingsHtml gives
// only kError the page's "error" class, and row C052 makes it an error to suppress a rule whose
// findings are errors. Raising a rule from kWarning to kError therefore also turns existing
// suppressions of it into errors.
enum class Severity { kError, kWarning, kNote };

// "error", "warning" or "note".
const char* severityText(Severity severity);

// Whether a rule's fix-it is certainly the fix (check --fix applies it) or a
// guess a user must confirm (a did-you-mean between names: never applied).
enum class FixCertainty { kNoFix, kCertain, kGuess };

// What a rule is about, from its code's letter: C a configuration file (its
// text syntax is shared by session files), S a session file, V a contract
// check of validate.
enum class RuleScope { kConfiguration, kSession, kContract };

// X(ID, CODE, NAME, SEVERITY, FIX, SUMMARY): one row a rule. CODE and NAME are
// stable: once released they are never reused nor given another meaning; a
// rule that goes keeps its row. Add rows at the end of their letter's block,
// with the next free number; the explanation and its examples are the row of
// the same ID in rules.cpp. A contract rule's NAME is its check's name.
#define KIV_RULES(X)                                                                              \
  /* The text syntax, of configuration and session files alike. */                                \
  X(kUnknownEscape, "C001", "unknown-escape", kError, kCertain,                                   \
    "a backslash in quoted text that starts no escape")                                           \
  X(kUnterminatedQuote, "C002", "unterminated-quote", kError, kNoFix,                             \
    "quoted text that the line ends before its closing quote")                                    \
  X(kNoBlankAfterQuote, "C003", "no-blank-after-quote", kError, kNoFix,                           \
    "a closing quote with more of the value right after it")                                      \
  X(kQuoteInsideValue, "C004", "quote-inside-value", kError, kNoFix,                              \
    "a double quote inside an unquoted value")                                                    \
  X(kValueBeforeEntry, "C005", "value-before-entry", kError, kNoFix,                              \
    "a value before the file's first keyword entry")                                              \
  X(kUtf16File, "C006", "utf16-file", kError, kNoFix, "a file saved as UTF-16, not UTF-8")        \
  X(kEntryBehindCarriageReturn, "C007", "entry-behind-carriage-return", kError, kNoFix,           \
    "an entry after a carriage return that no line feed follows")                                 \
  X(kLoneCarriageReturn, "C008", "lone-carriage-return", kWarning, kNoFix,                        \
    "a carriage return that no line feed follows")                                                \
  /* Keyword entries. */                                                                          \
  X(kKeywordWrittenAmiss, "C009", "keyword-written-amiss", kError, kCertain,                      \
    "a keyword written without its ':', with a blank before it, or in another case")              \
  X(kMisspelledKeyword, "C010", "misspelled-keyword", kError, kGuess,                             \
    "a keyword one slip away from num_ or posi")                                                  \
  X(kUnknownKeyword, "C011", "unknown-keyword", kWarning, kNoFix,                                 \
    "a keyword entry the camera does not take")                                                   \
  /* Values as the host's reader takes them. */                                                   \
  X(kValueMissing, "C012", "value-missing", kError, kNoFix, "an entry with a value too few")      \
  X(kQuotedNumber, "C013", "quoted-number", kError, kCertain, "a number in double quotes")        \
  X(kIntegerOutOfRange, "C014", "integer-out-of-range", kError, kNoFix,                           \
    "an integer beyond 32 bits")                                                                  \
  X(kMalformedInteger, "C015", "malformed-integer", kError, kNoFix,                               \
    "an integer that is no decimal integer")                                                      \
  X(kMalformedReal, "C016", "malformed-real", kError, kNoFix, "a real that is no decimal real")   \
  X(kCommaInReal, "C017", "comma-in-real", kError, kCertain,                                      \
    "a real written with ',' as its decimal separator or between values")                         \
  X(kValuesRunTogether, "C018", "values-run-together", kError, kCertain,                          \
    "two reals with no blank between them")                                                       \
  X(kRealOutOfRange, "C019", "real-out-of-range", kError, kNoFix, "a real beyond a double")       \
  X(kRealUnderflow, "C020", "real-underflow", kWarning, kNoFix,                                   \
    "a real too small for a double, read as 0")                                                   \
  X(kNameCut, "C021", "name-cut", kWarning, kNoFix, "a name longer than 47 bytes, cut")           \
  X(kValueLeftOver, "C022", "value-left-over", kWarning, kNoFix,                                  \
    "values of an entry that nothing reads")                                                      \
  /* The count and the records, as the camera takes them. */                                      \
  X(kPosiBeforeNum, "C023", "posi-before-num", kError, kNoFix,                                    \
    "posi before any num_: none of its records is read")                                          \
  X(kRecordsAfterZeroCount, "C024", "records-after-zero-count", kError, kNoFix,                   \
    "posi with records after a count of 0")                                                       \
  X(kSecondPosi, "C025", "second-posi", kError, kNoFix,                                           \
    "a second posi, which replaces the records of the first")                                     \
  X(kMoreRecords, "C026", "more-records", kError, kCertain,                                       \
    "posi with more records than the count")                                                      \
  X(kFewerRecords, "C027", "fewer-records", kError, kCertain,                                     \
    "posi with fewer records than the count")                                                     \
  X(kMoreValues, "C028", "more-values", kError, kNoFix,                                           \
    "posi with more values than the count reads")                                                 \
  X(kFewerValues, "C029", "fewer-values", kError, kNoFix,                                         \
    "posi with fewer values than the count reads")                                                \
  X(kSecondNum, "C030", "second-num", kWarning, kNoFix, "a second num_, which resizes the table") \
  X(kNegativeCount, "C031", "negative-count", kError, kNoFix, "a negative count")                 \
  X(kZeroCount, "C032", "zero-count", kWarning, kNoFix, "a count of 0: the table is empty")       \
  X(kCountTooLarge, "C033", "count-too-large", kError, kNoFix,                                    \
    "a count above what the camera's table holds")                                                \
  X(kCountBeyondDll, "C034", "count-beyond-dll", kError, kNoFix,                                  \
    "a count whose table the 32-bit DLL cannot count on")                                         \
  X(kNoNum, "C035", "no-num", kWarning, kNoFix, "a file without num_")                            \
  X(kNoPosi, "C036", "no-posi", kError, kNoFix, "a count with no posi naming its entries")        \
  X(kDuplicateName, "C037", "duplicate-name", kError, kNoFix,                                     \
    "a name given twice: the later entry is never used")                                          \
  X(kOutlier, "C038", "outlier", kWarning, kNoFix,                                                \
    "an offset far outside the spread of the others")                                             \
  X(kEmptyName, "C039", "empty-name", kError, kNoFix, "an empty name")                            \
  X(kNulInName, "C040", "nul-in-name", kError, kNoFix, "a name holding a NUL byte")               \
  X(kUnquotedName, "C041", "unquoted-name", kError, kCertain,                                     \
    "a name with blanks that is not in double quotes")                                            \
  X(kNumberAsName, "C042", "number-as-name", kWarning, kGuess,                                    \
    "a name that is a number: the records are likely out of step")                                \
  X(kInvisibleCharacter, "C043", "invisible-character", kWarning, kNoFix,                         \
    "a name holding a character that shows as nothing or as a blank")                             \
  X(kCommentAfterName, "C044", "comment-after-name", kWarning, kGuess,                            \
    "a comment right after a name")                                                               \
  X(kCommentTakesValues, "C045", "comment-takes-values", kError, kCertain,                        \
    "a comment right after a name that takes the record's values")                                \
  X(kShortRecord, "C046", "short-record", kError, kNoFix, "a record with a value missing")        \
  X(kExtraValues, "C047", "extra-values", kError, kNoFix, "a record with values too many")        \
  X(kNonFiniteCoordinate, "C048", "non-finite-coordinate", kError, kNoFix,                        \
    "a coordinate that is NaN or infinite")                                                       \
  X(kHugeZ, "C049", "huge-z", kWarning, kNoFix, "a z of magnitude 2^31 or more")                  \
  /* Suppression comments ("# kivcam-host: allow RULE"). */                                       \
  X(kUnusedSuppression, "C050", "unused-suppression", kWarning, kNoFix,                           \
    "a suppression that suppresses nothing")                                                      \
  X(kMalformedSuppression, "C051", "malformed-suppression", kError, kNoFix,                       \
    "a kivcam-host: comment that is no suppression of known rules")                               \
  X(kErrorSuppression, "C052", "error-suppression", kError, kNoFix,                               \
    "a suppression of a rule whose findings are errors")                                          \
  /* Session files. */                                                                            \
  X(kSessionTooLarge, "S001", "session-too-large", kError, kNoFix,                                \
    "a session larger than kivcam-host reads")                                                    \
  X(kSessionLineTooLong, "S002", "session-line-too-long", kError, kNoFix,                         \
    "a session line longer than any step")                                                        \
  X(kStepValueMissing, "S003", "step-value-missing", kError, kNoFix,                              \
    "a step whose line ends before its last value")                                               \
  X(kFloatOutOfRange, "S004", "float-out-of-range", kError, kNoFix,                               \
    "an angle beyond what a float holds")                                                         \
  X(kStepExtraValue, "S005", "step-extra-value", kError, kNoFix,                                  \
    "a value after a step's last value")                                                          \
  X(kMalformedKey, "S006", "malformed-key", kError, kNoFix,                                       \
    "a key that is not left, right or a decimal code")                                            \
  X(kMalformedCameraType, "S007", "malformed-camera-type", kError, kNoFix,                        \
    "a camera type that is not four bytes")                                                       \
  X(kUnknownStep, "S008", "unknown-step", kError, kGuess, "a line that starts with no step")      \
  /* The contract checks of validate, named as the checks are. */                                 \
  X(kCheckExports, "V001", "exports", kError, kNoFix,                                             \
    "the five exports are found by their exact names")                                            \
  X(kCheckSdkVersion, "V002", "sdk-version", kError, kNoFix,                                      \
    "DLLGetSDKVersion answers 200, before and after initialisation")                              \
  X(kCheckReferenceNumber, "V003", "reference-number", kError, kNoFix,                            \
    "the reference number is 0 before DLLInitPrivate and the given one after")                    \
  X(kCheckInfoRecord, "V004", "info-record", kError, kNoFix,                                      \
    "DLLInit fills the information record's texts and number, nothing else")                      \
  X(kCheckCallbackRecord, "V005", "callback-record", kError, kNoFix,                              \
    "DLLInit writes the camera's callback slots and no other")                                    \
  X(kCheckRegistration, "V006", "registration", kError, kNoFix,                                   \
    "DLLInit registers type \"kivc\" of class \"came\" with its handle")                          \
  X(kCheckFileRequest, "V007", "file-request", kError, kNoFix,                                    \
    "open, process, close of \"modules\\KivCam.txt\" with one request")                           \
  X(kCheckMissingFile, "V008", "missing-file", kError, kNoFix,                                    \
    "without the file DLLInit answers 1 and neither processes nor closes")                        \
  X(kCheckNegativeOpen, "V009", "negative-open", kError, kNoFix,                                  \
    "a negative answer of HostFileOpen counts as opened")                                         \
  X(kCheckInstances, "V010", "instances", kError, kNoFix,                                         \
    "instances for \"came\"/\"kivc\" only, tagged \"kivc\"")                                      \
  X(kCheckDisplayName, "V011", "display-name", kError, kNoFix,                                    \
    "CamGetName copies \"Kiv Camera\" as strncpy does")                                           \
  X(kCheckOwnServiceCopy, "V012", "own-service-copy", kError, kNoFix,                             \
    "the module keeps its own copy of the service table and never writes the host's")             \
  X(kCheckKill, "V013", "kill", kError, kNoFix,                                                   \
    "DLLKill does nothing: no service call, both records as DLLInit left them")                   \
  X(kCheckKeywordIntake, "V014", "keyword-intake", kError, kNoFix,                                \
    "\"num_\" then \"posi\" are read in order and looked up byte-exactly")                        \
  X(kCheckKeywordOrder, "V015", "keyword-order", kError, kNoFix,                                  \
    "\"posi\" before \"num_\", or after a count of 0 or less, reads nothing")                     \
  X(kCheckFailedReads, "V016", "failed-reads", kError, kNoFix,                                    \
    "a read that fails leaves the count, a name and each coordinate as they were")                \
  X(kCheckOtherKeywords, "V017", "other-keywords", kError, kNoFix,                                \
    "other keywords are declined with 0 and nothing is read")                                     \
  X(kCheckLookup, "V018", "lookup", kError, kNoFix, "the first entry of the exact name wins")     \
  X(kCheckPlacement, "V019", "placement", kError, kNoFix,                                         \
    "a placed frame's service calls and arithmetic, to the bit")                                  \
  X(kCheckPlacementDivisor, "V020", "placement-divisor", kError, kNoFix,                          \
    "the divisor is |z| truncated plus 2")                                                        \
  X(kCheckFrameVectors, "V021", "frame-vectors", kError, kNoFix,                                  \
    "CamComputeFrame writes through neither base nor reference, and never reads reference.z")     \
  X(kCheckPlacementAlias, "V022", "placement-alias", kError, kNoFix,                              \
    "one vector as reference and position")                                                       \
  X(kCheckFallback, "V023", "fallback", kError, kNoFix,                                           \
    "an object without an entry gets HostFallback(\"cock\")'s answer")                            \
  X(kCheckKeys, "V024", "keys", kError, kNoFix,                                                   \
    "keys 75 and 77 turn the view by one degree while \"kivc\" is active")                        \
  X(kCheckCallingConvention, "V025", "calling-convention", kError, kNoFix,                        \
    "every export and callback is cdecl: the caller removes the arguments")                       \
  X(kCheckStackAlignment, "V026", "stack-alignment", kError, kNoFix,                              \
    "every export and callback runs on a stack aligned to 4 bytes only")                          \
  X(kCheckCalleeSavedRegisters, "V027", "callee-saved-registers", kError, kNoFix,                 \
    "every export and callback keeps the callee-saved registers")                                 \
  X(kCheckControlState, "V028", "control-state", kError, kNoFix,                                  \
    "every export and callback leaves the x87 control word, MXCSR and direction flag alone")      \
  X(kCheckX87Precision, "V029", "x87-precision", kError, kNoFix,                                  \
    "a placed frame's values do not depend on the x87 precision")

// The enumerators are made from the table, one a row in the same order, so an ID cannot exist
// without its row. The values count from 0: kUnknownEscape is 0, kDuplicateName, the 37th row, is
// 36, kSessionTooLarge is 52 and kCheckExports 60. They are positions and thus not stable: a new
// C053 at the end of its block would take 52 and move kSessionTooLarge to 53 and kCheckExports to
// 61. Whatever outlives one build should hold the CODE or NAME, not this number.
enum class RuleId {
// Keeps the first of the six columns and drops the others before they are compiled, so the bare
// kError or kCertain of a row needs no meaning here. The comma separates the enumerators, and the
// one left after the last row is allowed in an enum. The parameters must match the columns: a
// column added to KIV_RULES has to be added here and in KIV_RULE_COUNT too, or the expansion does
// not compile.
#define KIV_RULE_ID(ID, CODE, NAME, SEVERITY, FIX, SUMMARY) ID,
  KIV_RULES(KIV_RULE_ID)
#undef KIV_RULE_ID
};

// Turns a row into +1 whatever its columns hold; without a comma, the rows join into one sum. Like
// KIV_RULE_ID it is undefined right after its use, so the helper does not leak into the files that
// include this header. KIV_RULES itself stays defined, and other code can expand it with a macro
// of its own.
#define KIV_RULE_COUNT(ID, CODE, NAME, SEVERITY, FIX, SUMMARY) +1
// Reads as 0 +1 +1 and so on: 52 rows of letter C, 8 of S and 29 of V give 89. As the enumerators
// run from 0 without gaps, the values of RuleId are 0 to kRuleCount - 1, here 88, so an array of
// kRuleCount elements can be indexed by a RuleId. Being constexpr, the count can size such an
// array or stand in a static_assert. The leading 0 would keep the expression valid for a table
// without rows.
constexpr std::size_t kRuleCount = 0 KIV_RULES(KIV_RULE_COUNT);
#undef KIV_RULE_COUNT

// One rule: its row of the table, and its explanation.
struct Rule {
  // The row's own enumerator. It leads back from a Rule, such as one that findRule found by its
  // text, to the RuleId that a Diagnostic is made with and that ruleTag takes.
  RuleId id;
  // One letter and three digits. The numbers start again at 001 in each block, so the digits alone
  // name no rule: C001, S001 and V001 are three different ones. The letter is also what the rule's
  // scope comes from, so a code under the wrong letter would put the rule in the wrong scope.
  const char* code;  // "C037"
  // Lower-case words and digits joined by hyphens, with no blank, so that in a tag the blank after
  // the code is the only one. findRule takes a code or a name through the same argument, so a name
  // must differ from every other name and must not look like a code.
  const char* name;  // "duplicate-name"
  // The grade belongs to the rule, so near cases of different weight take two rows: a carriage
  // return with an entry behind it is C007, an error, while one without is C008, a warning. The
  // rows of letters S and V are errors throughout; warnings occur only under C.
  Severity severity;
  // kCertain suits a rule only where the text found settles the mended text, as for C013, a number
  // that merely stands in quotes, because check --fix then changes the user's file without asking.
  // C010 and C042 are kGuess, since what was meant there is a matter of opinion. The contract
  // rules are kNoFix throughout: they judge a module's behaviour, and there is no text to mend.
  FixCertainty fix;
  // For C and S rules this names what is wrong, for a contract rule what the check looks at or
  // expects. C039 reads "an empty name", but V018 reads "the first entry of the exact name wins",
  // which is the good case. Text that prints a summary beside a finding has to read well with
  // both.
  const char* summary;  // one line, no full stop
  // What the host or the camera does with such a file or module, and why it
  // matters: a few sentences.
  const char* explanation;
  // A small file (or, for a contract rule, module code) that raises the rule,
  // and the same mended so that it raises nothing.
  // Empty for a rule that no small file can show (a session of 64 MiB).
  std::string_view wrong;
  // Both examples are views and own nothing, so the text behind them must live as long as the Rule
  // does; a string literal is enough. A view carries its length and may hold NUL bytes, which an
  // example for C040 needs. Such a literal must be given with its length, because a view made from
  // a plain const char* ends at the first NUL.
  std::string_view right;

  // The scope is worked out from the code and not kept as a field, so the two cannot disagree:
  // C037 is kConfiguration, S008 kSession, V018 kContract. kConfiguration does not mean that a
  // finding lies in a configuration file: the rules of the text syntax, such as C001 and C002,
  // also apply to session files.
  RuleScope scope() const;
};

// The answer is a reference, so there is no way to say "none", as findRule does with null. It
// relies on id being one of the enumerators, each of which has a row by construction. A RuleId
// cast from a number outside 0 to 88 has no row and must not be passed.
const Rule& ruleOf(RuleId id);
// Every rule, in the table's order.
const Rule* rulesBegin();
// One past the last rule, for a loop that starts at rulesBegin() and stops on reaching this
// pointer; it must not be dereferenced. Such a loop meets the C rules first, then S, then V, each
// block by rising number.
const Rule* rulesEnd();
// The rule of that code (any case) or name; null when none has it.
const Rule* findRule(std::string_view codeOrName);

// How a finding's first line names its rule: "[C037 duplicate-name]".
std::string_view ruleTag(RuleId id);

}  // namespace kivhost

#endif  // KIVCAM_HOST_REPORT_RULES_H
