/* minimal-parse FILE: the least a reader of a configuration file can do, as
 * the floor that `kivcam-host check` and `run` are timed against
 * (bench/floor_compare.sh): the file read whole, split into tokens (blanks
 * apart, a double-quoted text one token, '#' and ';' start a comment to the
 * line's end), and every token that is a number converted with strtod. No
 * entries, no findings, no table. */
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: minimal-parse FILE\n");
    return 2;
  }
  FILE* file = fopen(argv[1], "rb");
  if (file == NULL || fseek(file, 0, SEEK_END) != 0) {
    fprintf(stderr, "minimal-parse: cannot read %s\n", argv[1]);
    return 2;
  }
  const long size = ftell(file);
  rewind(file);
  char* text = malloc((size_t)size + 1);
  if (text == NULL || fread(text, 1, (size_t)size, file) != (size_t)size) {
    fprintf(stderr, "minimal-parse: cannot read %s\n", argv[1]);
    return 2;
  }
  fclose(file);
  text[size] = '\0';
  size_t tokens = 0, numbers = 0;
  double sum = 0.0;
  for (char* at = text; *at != '\0';) {
    const char c = *at;
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++at;
    } else if (c == '#' || c == ';') {
      while (*at != '\0' && *at != '\n') ++at;
    } else if (c == '"') {
      ++at;
      while (*at != '\0' && *at != '"' && *at != '\n') at += (*at == '\\' && at[1] != '\0') ? 2 : 1;
      if (*at == '"') ++at;
      ++tokens;
    } else {
      char* end = at;
      while (*end != '\0' && *end != ' ' && *end != '\t' && *end != '\r' && *end != '\n' &&
             *end != '#' && *end != ';') {
        ++end;
      }
      const char saved = *end;
      *end = '\0';
      char* parsed = NULL;
      const double value = strtod(at, &parsed);
      if (parsed == end) {
        sum += value;
        ++numbers;
      }
      *end = saved;
      at = end;
      ++tokens;
    }
  }
  printf("%zu tokens, %zu numbers, sum %g\n", tokens, numbers, sum);
  free(text);
  return 0;
}
