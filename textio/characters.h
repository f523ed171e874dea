// The character classes of the text conventions, each asked in one place and
// with one meaning. Blanks and tabs are two classes: the value scan passes
// over both, while a name is trimmed of blanks only (a tab is part of it).
#pragma once

namespace textio {

// The blank, byte 32: what a name field is padded with and trimmed of.
constexpr bool is_blank(char c) { return c == ' '; }

// What the value scan passes over between values: blanks and tabs. Most
// characters lie above the blank, and one comparison passes them.
constexpr bool is_value_space(char c) { return c <= ' ' && (c == ' ' || c == '\t'); }

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

constexpr bool is_sign(char c) { return c == '+' || c == '-'; }

// The letters that start the exponent of a number: E, D and Q, either case.
constexpr bool is_exponent_letter(char c) {
  switch (c) {
    case 'E':
    case 'e':
    case 'D':
    case 'd':
    case 'Q':
    case 'q': return true;
    default: return false;
  }
}

// The first letter of a logical value: T (true) or F (false), either case.
constexpr bool is_logical_letter(char c) { return c == 'T' || c == 't' || c == 'F' || c == 'f'; }

// The delimiters of a numeric or logical token: the characters that end it
// without belonging to it (blanks, tabs, ",", "/" and ")"); the record end
// ends it too.
constexpr bool is_token_delimiter(char c) { return is_value_space(c) || c == ',' || c == '/' || c == ')'; }

}  // namespace textio
