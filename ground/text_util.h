// Text utilities over Shift-JIS byte strings: a tokenizer over a text cursor and replace-all
// with and without '?' wildcards.
#pragma once
#include <cstddef>

// Tokens are at most this long; nextToken's output buffer holds kTokenMax + 1 bytes.
constexpr int kTokenMax = 1023;

// Moves *cursor over characters of the current blank set. Result: the number skipped, -1 when
// the text ends (the cursor stays on the terminator), -2 for a null cursor or text.
int skipBlanks(const char** cursor);

// Moves *cursor to the first character that is in set (or to the terminator). Result: the
// distance moved, -2 for a null cursor or text.
int scanToDelimiter(const char* set, const char** cursor);

// Sets the separator set (null: ", \t") and the blank set (null: " \t") for this and later
// calls, then reads the next token: blanks are skipped, the token runs to the next blank,
// and the cursor is left on the next separator after it. Result: the token's length
// (token copied to out and terminated), 0 at the end of the text, -1 for a null cursor, -2
// for a token longer than kTokenMax (cursor unchanged in every case but success).
int nextToken(const char* separators, const char* blanks, const char** cursor, char* out);

// Replace every non-overlapping occurrence of pattern in source with replacement, writing
// the result to out (outSize bytes with the terminator). Two-byte characters are kept
// whole: a match never starts on a trail byte. Result: the number of replacements; -1 when
// the result does not fit (out then holds as much as fits, terminated). An empty pattern
// copies the source unchanged.
int strReplace(const char* source, const char* pattern, const char* replacement, char* out, size_t outSize);

// As strReplace, but each '?' in pattern matches any one byte, and each '?' in replacement
// is written as the byte the next '?' of the pattern matched ('?' itself once none are left).
int strReplaceWild(const char* source, const char* pattern, const char* replacement, char* out, size_t outSize);
