#include "host/core/config_reader.h"

#include <charconv>
#include <cstring>
#include <iterator>
#include <system_error>

#include "host/core/text_format.h"

namespace kivhost {
namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

void tokenizeLine(std::string_view line, int lineNumber, int columnBase, const std::string& file,
                  std::vector<Token>* tokens, std::vector<Diagnostic>* diagnostics) {
  auto error = [&](std::size_t at, std::string message) {
    diagnostics->push_back({file, lineNumber, columnBase + static_cast<int>(at), Severity::kError,
                            std::move(message)});
  };
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (isBlank(c)) {
      ++i;
      continue;
    }
    if (c == '#' || c == ';') return;
    Token token;
    token.line = lineNumber;
    token.column = columnBase + static_cast<int>(i);
    if (c == '"') {
      const std::size_t open = i++;
      bool closed = false;
      while (i < line.size()) {
        // The run up to the next quote or backslash goes in whole.
        std::size_t end = i;
        while (end < line.size() && line[end] != '"' && line[end] != '\\') ++end;
        token.text.append(line.data() + i, end - i);
        i = end;
        if (i == line.size()) break;
        if (line[i] == '"') {
          closed = true;
          ++i;
          break;
        }
        if (i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) {
          token.text += line[i + 1];
          i += 2;
          continue;
        }
        error(i, "unknown escape in quoted text: only \\\" and \\\\ are escapes");
        ++i;
      }
      if (!closed) {
        error(open, "unterminated quoted text: the closing \" is missing on this line");
        return;
      }
      if (i < line.size() && !isBlank(line[i]) && line[i] != '#' && line[i] != ';') {
        error(i, "expected a blank after the closing quote");
        while (i < line.size() && !isBlank(line[i])) ++i;
        continue;
      }
      token.quoted = true;
    } else {
      const std::size_t start = i;
      while (i < line.size() && !isBlank(line[i]) && line[i] != '#' && line[i] != ';') {
        if (line[i] == '"') {
          error(i, "a quote inside a value: put the whole value in quotes");
        }
        ++i;
      }
      token.text.assign(line.data() + start, i - start);
    }
    tokens->push_back(std::move(token));
  }
}

namespace {

bool isEntryHeader(const Token& token) {
  return !token.quoted && token.text.size() == 5 && token.text[4] == ':';
}

kiv::FourCC fourCCOf(std::string_view bytes) {
  kiv::FourCC code = 0;
  for (int i = 0; i < 4; ++i) {
    code = (code << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
  }
  return code;
}

// An upper bound of the values on the lines of rest up to the next entry: its
// blank-separated runs, comments left out. It sees an entry's first line as
// the parser does, so every line is scanned once however many entries follow.
std::size_t estimateValues(std::string_view rest) {
  std::size_t runs = 0;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    bool first = true;
    for (std::size_t i = 0; i < line.size();) {
      while (i < line.size() && isBlank(line[i])) ++i;
      if (i == line.size() || line[i] == '#' || line[i] == ';') break;
      const std::size_t start = i;
      while (i < line.size() && !isBlank(line[i]) && line[i] != '#' && line[i] != ';') ++i;
      if (first && line[start] != '"' && i - start == 5 && line[i - 1] == ':') return runs;
      first = false;
      ++runs;
    }
  }
  return runs;
}

}  // namespace

std::string quoteForMessage(const std::string& text) {
  std::string shown = escapeControlBytes(std::string_view(text).substr(0, 60));
  if (text.size() > 60) shown += "...";
  return "'" + shown + "'";
}

std::string formatDiagnostic(const Diagnostic& d) {
  return d.file + ":" + std::to_string(d.line) + ":" + std::to_string(d.column) + ": " +
         (d.severity == Severity::kError ? "error" : "warning") + ": " + d.message;
}

std::string fourCCText(kiv::FourCC code) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const unsigned char byte = static_cast<unsigned char>(code >> shift);
    if (byte < 0x20 || byte >= 0x7F) {
      text += "\\x";
      appendHex(text, byte);
    } else {
      text += static_cast<char>(byte);
    }
  }
  return text;
}

ParsedConfig parseConfig(std::string_view text, const std::string& fileName) {
  ParsedConfig config;
  config.file = fileName;
  int columnBase = 1;
  text = withoutByteOrderMark(text);  // columns count after the mark
  int lineNumber = 0;
  bool reportedStray = false;
  std::vector<Token> stray;  // values before the first entry, reported once
  while (!text.empty()) {
    ++lineNumber;
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Tokens go straight behind the current entry's values; a line that turns
    // out to start an entry moves its tokens to the new one.
    std::vector<Token>& values = config.entries.empty() ? stray : config.entries.back().values;
    const std::size_t first = values.size();
    tokenizeLine(line, lineNumber, columnBase, fileName, &values, &config.diagnostics);
    columnBase = 1;
    if (values.size() > first && isEntryHeader(values[first])) {
      ConfigEntry entry;
      entry.keywordText = values[first].text.substr(0, 4);
      entry.keyword = fourCCOf(entry.keywordText);
      entry.line = values[first].line;
      entry.column = values[first].column;
      // Room for all its values at once: one growth of a vector of hundreds of
      // thousands of tokens costs more than the parse itself.
      entry.values.reserve(values.size() - first - 1 + estimateValues(text));
      entry.values.assign(
          std::make_move_iterator(values.begin() + static_cast<std::ptrdiff_t>(first) + 1),
          std::make_move_iterator(values.end()));
      values.resize(first);
      config.entries.push_back(std::move(entry));
      continue;
    }
    if (&values == &stray && !stray.empty()) {
      if (!reportedStray) {
        config.diagnostics.push_back(
            {fileName, stray[first].line, stray[first].column, Severity::kError,
             "value " + quoteForMessage(stray[first].text) +
                 " before the first keyword entry (a line starting with four bytes and ':')"});
        reportedStray = true;
      }
      stray.clear();
    }
  }
  return config;
}

bool parseInteger(std::string_view text, std::int32_t* value) {
  if (!text.empty() && text[0] == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text[0] == '-') return false;
  }
  std::int32_t parsed = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), parsed, 10);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return false;
  *value = parsed;
  return true;
}

bool parseReal(std::string_view text, double* value) {
  if (!text.empty() && text[0] == '+') {
    text.remove_prefix(1);
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) return false;
  }
  if (text.empty()) return false;
  double parsed = 0.0;
  const auto result =
      std::from_chars(text.data(), text.data() + text.size(), parsed, std::chars_format::general);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return false;
  *value = parsed;
  return true;
}

EntryReader::EntryReader(const ConfigEntry& entry, const std::string& file,
                         std::vector<Diagnostic>* diagnostics)
    : entry_(entry), file_(file), diagnostics_(diagnostics) {}

void EntryReader::report(const Token* at, Severity severity, std::string message) {
  if (diagnostics_ == nullptr) return;
  const int line = at != nullptr ? at->line : entry_.line;
  const int column = at != nullptr ? at->column : entry_.column;
  diagnostics_->push_back({file_, line, column, severity, std::move(message)});
}

const Token* EntryReader::take(const char* expected) {
  if (next_ < entry_.values.size()) return &entry_.values[next_++];
  // Once per entry: every later read past the end is the same fault, and a
  // count in the millions would otherwise make millions of findings.
  if (reportedMissing_) return nullptr;
  reportedMissing_ = true;
  report(nullptr, Severity::kError,
         "value missing: " + entry_.keywordText + ": expected " + expected + " as value " +
             std::to_string(next_ + 1) + ", but the entry has only " +
             std::to_string(entry_.values.size()));
  return nullptr;
}

bool EntryReader::readInteger(std::int32_t* destination) {
  const Token* token = take("an integer");
  if (token == nullptr) return false;
  std::int32_t value = 0;
  if (token->quoted || !parseInteger(token->text, &value)) {
    report(token, Severity::kError,
           "expected a decimal integer (32-bit), found " + quoteForMessage(token->text));
    return false;
  }
  *destination = value;
  return true;
}

bool EntryReader::readReal(double* destination) {
  const Token* token = take("a real");
  if (token == nullptr) return false;
  double value = 0.0;
  if (token->quoted || !parseReal(token->text, &value)) {
    report(token, Severity::kError,
           "expected a decimal real, found " + quoteForMessage(token->text));
    return false;
  }
  *destination = value;
  return true;
}

bool EntryReader::readText(char* destination, std::int32_t length) {
  const Token* token = take("a text");
  if (token == nullptr) return false;
  if (length < 1) return false;
  const std::size_t room = static_cast<std::size_t>(length) - 1;
  const std::size_t kept = token->text.size() < room ? token->text.size() : room;
  if (kept < token->text.size()) {
    report(token, Severity::kWarning,
           "text of " + std::to_string(token->text.size()) + " bytes cut to " +
               std::to_string(room) + ": " + quoteForMessage(token->text.substr(0, room)));
  }
  std::memcpy(destination, token->text.data(), kept);
  destination[kept] = '\0';
  return true;
}

void EntryReader::finish() {
  if (next_ >= entry_.values.size()) return;
  const std::size_t left = entry_.values.size() - next_;
  report(&entry_.values[next_], Severity::kWarning,
         "value left over: " + entry_.keywordText + ": " + std::to_string(left) +
             (left == 1 ? " value was" : " values were") + " not read, starting with " +
             quoteForMessage(entry_.values[next_].text));
}

}  // namespace kivhost
