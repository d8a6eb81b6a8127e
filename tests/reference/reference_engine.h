// The engine's fast paths written the plain way, for tests and fuzz targets
// to compare against: the keyword lookup as a scan of each list in order, and
// case conversion as a walk over the written line one character at a time.
// Also padded copies of lines whose padding tempts a read past the end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "control/control_settings.h"

namespace colvane::reference {

// Position of the first entry of `list` that `line` begins with, or -1.
std::int64_t first_fit(const KeywordList& list, std::string_view line);

// first_fit for every list.
KeywordMatches first_fits(const KeywordLists& lists, std::string_view line);

// What case conversion makes of `line`, the line as it will be written
// (indentation blanks included), under the case mode of `settings` (not
// none): a line that a comment entry begins stays as it is; otherwise
// letters change outside quotes and before the inline marker, or everywhere
// when the line has no quote. `unbalanced` tells whether the line ends
// inside quotes (then reported).
std::string converted(const ControlSettings& settings, std::string line, bool& unbalanced);

// `line` followed by kLinePadding bytes taken from the entries of `lists`
// (first the rest of the longest entry that the line could still grow into),
// so that a lookup reading past the line's end finds what it should not.
// The line is the first line.size() bytes of the result.
std::string padded_copy(const KeywordLists& lists, const std::string& marker,
                        std::string_view line);

// Position of the first entry of `set` that fits `statement` (a statement
// as the statement engine cuts it), or -1, trying every entry in list order
// and every way through its pattern: `*` any text, `@` one whole word, a
// blank one blank or none, and under whole words a literal word only whole;
// an entry without a wildcard fits the statement's start.
std::int64_t first_pattern_fit(const Capabilities& caps, const EntrySet& set,
                               std::string_view statement);

// The statements of `code` (a line without its indentation) as the
// statement engine cuts them, found one character at a time: a separator
// cuts outside quotes and brackets; a string counts as its two quotes; the
// inline marker, and a comment entry where a statement begins, end the code;
// a block comment counts as one blank, and `block` (the pair the line begins
// inside of, -1 none) becomes the one it ends inside of. Each statement is
// upper-cased with its blanks and tabs run together, trimmed, none empty;
// a statement that holds several <CUTBEFORE> words is cut before each but
// the first.
std::vector<std::string> cut_statements(const Capabilities& caps, std::string_view inline_marker,
                                        std::string_view code, int& block);

// Whether a line whose statements are `statements` goes on in the next:
// its last statement ends with a continuation mark.
bool continues(const Capabilities& caps, const std::vector<std::string>& statements);

// The lines of a file as <COMMENTNEXT> writes them, the plain way, with the
// whole file at hand: `written` is each line as written with the waiting
// lines placed as <COMMENTIN> places them, `waiting` tells the lines that
// waited and `inside_block` those that began inside a block comment. A
// waiting comment line takes the column of the first later line that did
// not wait (blanks, and tabs under tab stops); a waiting blank line is
// empty and a waiting line inside a block comment stands as it was given
// (`given`). At the end of the file the waiting lines keep what `written`
// has, the width in force. Only the indentation is made here; a case mode's
// letters are the caller's to compare.
std::vector<std::string> comment_next_lines(const Capabilities& caps,
                                            const std::vector<std::string>& given,
                                            const std::vector<std::string>& written,
                                            const std::vector<bool>& waiting,
                                            const std::vector<bool>& inside_block);

// The column at which the text of `line` begins: its blanks, and its tabs
// under tab stops.
std::int64_t text_column(const Capabilities& caps, std::string_view line);

// A copy of a line that ends its heap block, so that a sanitizer reports a
// read past its end; its bytes are never at a null pointer, even when empty.
class LineAtBlockEnd {
 public:
  explicit LineAtBlockEnd(std::string_view line);
  std::string_view view() const {
    return std::string_view(block_.data() + block_.size() - size_, size_);
  }

 private:
  std::vector<char> block_;
  std::size_t size_;
};

}  // namespace colvane::reference
