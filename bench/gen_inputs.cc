// Writes the benchmark's inputs into a directory: a large CR LF BASIC-like
// program, a tree of small programs, and the control files the timings use.
// Everything comes from a fixed seed, so every machine gets the same bytes.
//
//   gen_inputs DIR
//
// The 250-entry control file lists the six real openers and closers among
// many others that share their first letters and come before them. None of
// the others fits any generated line, so both control files must give the
// same output; every generated line is checked against that here, so that a
// drifted vocabulary fails at once rather than as a checksum mismatch.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A floor, not an exact count: main tests it only between procedures, so the file ends at or
// somewhat past this many lines.
constexpr std::int64_t kBigLines = 3'000'000;
constexpr int kSmallFiles = 10'000;
// The loop in main stops 600 bytes short of this, at 1,400 bytes, because the last procedure is
// still written out whole and carries the file further.
constexpr std::size_t kSmallBytes = 2'000;

// splitmix64: tiny, and the same sequence everywhere.
struct Rng {
  // Advanced by every draw, so one draw added, dropped or moved changes everything generated after
  // it.
  std::uint64_t state;
  // The additions and multiplications are meant to wrap modulo 2^64, which unsigned arithmetic
  // guarantees.
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1. `n` must be positive, since zero would divide by zero.
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
  // True for `percent` of the 100 equally spaced outcomes: chance(25) holds for draws 0 to 24. It
  // uses up a draw whatever the answer.
  bool chance(int percent) { return below(100) < percent; }
  template <typename T, std::size_t N>
  const T& pick(const T (&items)[N]) {
    return items[below(static_cast<int>(N))];
  }
};

// ---- the control files ------------------------------------------------------

struct Lists {
  // kSix fills these by position, so a change of order here must be made there too. Entry k of
  // `indent` is closed by entry k of `outdent`.
  std::vector<std::string> indent, outdent, in_out, offdent, ondent, comment;
};

// Entries must be in upper case, because first_entry folds the line but not the entry. The two
// empty lists are the offdent and ondent ones, for which section writes no heading.
const Lists kSix = {
    {"SUB", "FUNCTION", "FOR", "WHILE", "SELECT CASE", "IF"},
    {"END SUB", "END FUNCTION", "NEXT", "WEND", "END SELECT", "END IF"},
    {"ELSE", "CASE"},
    {},
    {},
    {"REM", "'"},
};

// Openers of other dialects and languages, each with its closer. Many share a
// first letter (and more) with a real keyword, which is what makes a long
// list expensive to scan naively.
const char* const kOtherPairs[][2] = {
    {"SUBROUTINE", "END SUBROUTINE"},
    {"SUBMODULE", "END SUBMODULE"},
    {"SUB MAIN", "END SUB MAIN"},
    {"SUBPROGRAM", "END SUBPROGRAM"},
    {"STATIC SUB", "END STATIC SUB"},
    {"STRUCTURE", "END STRUCTURE"},
    {"STRUCT", "ENDSTRUCT"},
    {"SWITCH", "ENDSWITCH"},
    {"SYNCLOCK", "END SYNCLOCK"},
    {"SCOPE", "END SCOPE"},
    {"SECTION", "END SECTION"},
    {"SEQUENCE", "END SEQUENCE"},
    {"SELECT TYPE", "END SELECT TYPE"},
    {"SELECT RANK", "END SELECT RANK"},
    {"SELECTCASE", "ENDSELECT"},
    {"SET", "END SET"},
    {"SHARED FUNCTION", "END SHARED FUNCTION"},
    {"SPECIMEN", "END SPECIMEN"},
    {"FUNCTIONS", "END FUNCTIONS"},
    {"FUNCTION*", "END FUNCTION*"},
    {"FOREACH", "ENDFOREACH"},
    {"FOR EACH", "NEXT EACH"},
    {"FORALL", "END FORALL"},
    {"FORM", "END FORM"},
    {"FOREVER", "END FOREVER"},
    {"FORK", "JOIN"},
    {"FRIEND SUB", "END FRIEND SUB"},
    {"FRIEND FUNCTION", "END FRIEND FUNCTION"},
    {"FIELD", "END FIELD"},
    {"FILTER", "END FILTER"},
    {"FINALLY", "END FINALLY"},
    {"FIXED", "END FIXED"},
    {"WHILE1", "WEND1"},
    {"WHILENOT", "WENDNOT"},
    {"WHILST", "END WHILST"},
    {"WHEN", "END WHEN"},
    {"WITH", "END WITH"},
    {"WITHEVENTS", "END WITHEVENTS"},
    {"WINDOW", "END WINDOW"},
    {"WORKFLOW", "END WORKFLOW"},
    {"IFDEF", "ENDIFDEF"},
    {"IFNDEF", "ENDIFNDEF"},
    {"IFF", "ENDIFF"},
    {"IF1", "END IF1"},
    {"IFEQ", "ENDC"},
    {"IFNE", "ENDNE"},
    {"INTERFACE", "END INTERFACE"},
    {"IMPLEMENTATION", "END IMPLEMENTATION"},
    {"INITIALIZATION", "END INITIALIZATION"},
    {"INLINE", "END INLINE"},
    {"ITERATE", "END ITERATE"},
    {"IMPORT", "END IMPORT"},
    {"TYPE", "END TYPE"},
    {"TRY", "END TRY"},
    {"TRANSACTION", "END TRANSACTION"},
    {"TASK", "END TASK"},
    {"TEMPLATE", "END TEMPLATE"},
    {"TRIGGER", "END TRIGGER"},
    {"CLASS", "END CLASS"},
    {"CRITICAL", "END CRITICAL"},
    {"COMMON", "END COMMON"},
    {"CHOOSE", "END CHOOSE"},
    {"CONTEXT", "END CONTEXT"},
    {"CONSTRUCTOR", "END CONSTRUCTOR"},
    {"DO", "LOOP"},
    {"DO WHILE", "LOOP WHILE"},
    {"DO UNTIL", "LOOP UNTIL"},
    {"DEF FN", "FN END"},
    {"DEF PROC", "ENDPROC"},
    {"DECLARE SECTION", "END DECLARE SECTION"},
    {"DESTRUCTOR", "END DESTRUCTOR"},
    {"DEVICE", "END DEVICE"},
    {"MODULE", "END MODULE"},
    {"METHOD", "END METHOD"},
    {"MACRO", "ENDM"},
    {"MAP", "END MAP"},
    {"NAMESPACE", "END NAMESPACE"},
    {"NOTES", "END NOTES"},
    {"OPERATOR", "END OPERATOR"},
    {"OBJECT", "END OBJECT"},
    {"OPTION BLOCK", "END OPTION BLOCK"},
    {"ON ERROR BLOCK", "END ON ERROR BLOCK"},
    {"PROCEDURE", "END PROCEDURE"},
    {"PROC", "ENDP"},
    {"PROPERTY", "END PROPERTY"},
    {"PROGRAM", "END PROGRAM"},
    {"PRIVATE SUB", "END PRIVATE SUB"},
    {"PRIVATE FUNCTION", "END PRIVATE FUNCTION"},
    {"PUBLIC SUB", "END PUBLIC SUB"},
    {"PUBLIC FUNCTION", "END PUBLIC FUNCTION"},
    {"PROTECTED SUB", "END PROTECTED SUB"},
    {"PACKAGE", "END PACKAGE"},
    {"REPEAT", "UNTIL"},
    {"RECORD", "END RECORD"},
    {"REGION", "END REGION"},
    {"RAISEEVENT BLOCK", "END RAISEEVENT BLOCK"},
    {"BEGIN", "END BLOCK"},
    {"BLOCK", "ENDBLOCK"},
    {"BLOCK DATA", "END BLOCK DATA"},
    {"BEGIN TRANSACTION", "COMMIT TRANSACTION"},
    {"ENUM", "END ENUM"},
    {"EVENT", "END EVENT"},
    {"EXCEPTION BLOCK", "END EXCEPTION BLOCK"},
    {"EXTERNAL BLOCK", "END EXTERNAL BLOCK"},
    {"GET", "END GET"},
    {"GROUP", "END GROUP"},
    {"UNION", "END UNION"},
    {"UNLESS", "END UNLESS"},
    {"USING", "END USING"},
    {"UNIT", "END UNIT"},
    {"LIBRARY", "END LIBRARY"},
    {"LOCK", "END LOCK"},
    {"ASSOCIATE", "END ASSOCIATE"},
    {"ADDHANDLER BLOCK", "END ADDHANDLER BLOCK"},
    {"VIRTUAL SUB", "END VIRTUAL SUB"},
    {"VIEW", "END VIEW"},
    {"#IF", "#END IF"},
    {"#IFDEF", "#ENDIF"},
    {"#REGION", "#END REGION"},
    {"$IF", "$END IF"},
    {"%IF", "%END IF"},
    {"'$DYNAMIC BLOCK", "'$END DYNAMIC BLOCK"},
};

// Lines that stand one step out, and comment prefixes, of other dialects.
const char* const kOtherInOut[] = {
    "ELSEIF",  "ELSE IF",        "ELSIF",     "ELIF",         "ELSEWHERE", "ELSEIFDEF", "ELSE:",
    "ELSEDO",  "ELSEWHEN",       "EXCEPT",    "EXCEPTION",    "CASE:",     "CASEOF",    "CASE OF",
    "CATCH",   "CONTINUE BLOCK", "DEFAULT",   "DEFAULT:",     "FINALLY",   "OTHERWISE", "OTHERS",
    "OR ELSE", "WHEN",           "WHENEVER",  "IFELSE",       "#ELSE",     "#ELSEIF",   "#ELIF",
    "$ELSE",   "$ELSEIF",        "%ELSE",     "ON EXCEPTION", "RESCUE",    "ENSURE",    "PRIVATE:",
    "PUBLIC:", "PROTECTED:",     "INTERNAL:", "OTHERCASE",    "CASEELSE",
};

// Several of these begin with REM or an apostrophe. They stay unmatched because generated comments
// put a blank right after the marker, as in "REM total" or "' total".
const char* const kOtherComments[] = {
    "REMARK", "REM:",  "REM-", "REM*", "REMARKS", "'!",  "'#",      "'@",     "'$",
    "//",     "/*",    "#",    "--",   ";",       "!",   "*>",      "%",      "C*",
    "C-",     "C ***", "*",    "::",   "@REM",    "NB.", "COMMENT", "DOC",    "\\",
    "{",      "(*",    "<!--", "%%",   ";;",      "##",  "#!",      "REMDOC", "'''",
};

const char* const kOtherOffdent[] = {"'$NOINDENT", "REM $NOINDENT", "#ASM",  "$ASM",       "ASM",
                                     ".VERBATIM",  "%VERBATIM",     "<PRE>", "DATA BLOCK", "'@OFF"};

const char* const kOtherOndent[] = {"'$INDENT",       "REM $INDENT",  "#ENDASM",      "$ENDASM",
                                    "END ASM",        ".ENDVERBATIM", "%ENDVERBATIM", "</PRE>",
                                    "END DATA BLOCK", "'@ON"};

// Fills `list` to `size` entries: `others` in turn, with numbered variants
// ("TYPE2", ...) once they run out, and `real` put at the given positions.
void fill(std::vector<std::string>& list, std::size_t size, const std::vector<std::string>& others,
          const std::vector<std::string>& real, const std::vector<std::size_t>& positions) {
  // Counts the entries taken from `others` only, so that placing a real entry does not skip one of
  // them. `others` must not be empty, and the positions must be distinct and below `size`, or a
  // real entry is left out.
  std::size_t taken = 0;
  list.clear();
  while (list.size() < size) {
    bool placed = false;
    for (std::size_t r = 0; r < real.size(); ++r) {
      if (positions[r] == list.size()) {
        list.push_back(real[r]);
        placed = true;
      }
    }
    // Goes back to the size test before adding anything else. With a real entry at 249 the list is
    // full at 250, and falling through would make it 251.
    if (placed) continue;
    std::string other = others[taken % others.size()];
    // The number is the round through `others`, and starts at 2. With the ten ondent entries,
    // taken = 10 gives "'$INDENT2" and taken = 249 gives "'@ON25".
    if (taken >= others.size()) other += std::to_string(taken / others.size() + 1);
    list.push_back(other);
    ++taken;
  }
}

// Builds the long counterpart of kSix by mixing its entries into the other dialects' words. The
// offdent list is copied as it is, without being filled up.
Lists wide_lists() {
  Lists lists;
  std::vector<std::string> openers, closers;
  for (const auto& pair : kOtherPairs) {
    openers.push_back(pair[0]);
    closers.push_back(pair[1]);
  }
  // The real pairs sit late, after most of the entries with the same first
  // letter; opener k and closer k stay at the same position.
  const std::vector<std::size_t> pair_positions = {151, 173, 197, 211, 229, 249};
  // Both calls use the same size and positions, and `openers` and `closers` are equally long, so
  // pairs stay aligned even among the numbered variants: "TYPE2" faces "END TYPE2".
  fill(lists.indent, 250, openers, kSix.indent, pair_positions);
  fill(lists.outdent, 250, closers, kSix.outdent, pair_positions);
  fill(lists.in_out, 250, std::vector<std::string>(std::begin(kOtherInOut), std::end(kOtherInOut)),
       kSix.in_out, {187, 241});
  fill(lists.comment, 250,
       std::vector<std::string>(std::begin(kOtherComments), std::end(kOtherComments)), kSix.comment,
       {203, 247});
  // With no real entries the position loop in fill has nothing to do, so the empty position list
  // is never indexed.
  fill(lists.ondent, 250,
       std::vector<std::string>(std::begin(kOtherOndent), std::end(kOtherOndent)), {}, {});
  lists.offdent.assign(std::begin(kOtherOffdent), std::end(kOtherOffdent));
  return lists;
}

// An empty list writes nothing at all, not even its heading.
void section(std::string& out, const char* keyword, const std::vector<std::string>& items) {
  if (items.empty()) return;
  out += keyword;
  out += "\r\n";
  // Several items to a line, as people write control files.
  for (std::size_t i = 0; i < items.size(); ++i) {
    out += items[i];
    // Ends the line after every sixth item and after the last, so no comma is left dangling. For
    // 250 items that makes 41 full lines and one of four.
    out += (i + 1) % 6 == 0 || i + 1 == items.size() ? "\r\n" : ", ";
  }
}

// `switches` is appended as it stands, after the common settings, so it has to bring its own
// headings and line ends. An empty string adds nothing.
std::string control_text(const Lists& lists, const char* note, const char* switches) {
  std::string out = "<NOTE>\r\n";
  out += note;
  out += "\r\n";
  section(out, "<INDENT>", lists.indent);
  section(out, "<OUTDENT>", lists.outdent);
  section(out, "<INOUTDENT>", lists.in_out);
  section(out, "<OFFDENT>", lists.offdent);
  section(out, "<ONDENT>", lists.ondent);
  section(out, "<COMMENT>", lists.comment);
  out += "<INLINECOMM>\r\n'\r\n<TABS>\r\n3\r\n";
  out += switches;
  return out;
}

// ---- the programs -----------------------------------------------------------

// Keywords in the case mixes that people type.
std::string cased(Rng& rng, std::string_view word) {
  std::string text(word);
  int style = rng.below(10);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char& c = text[i];
    // For styles 5 to 7 a letter stays upper case at the start or after a blank. Looking back at
    // text[i - 1] is sound although the text is changed in place, because blanks are never
    // altered.
    bool lower = style < 5 || (style < 8 && i > 0 && text[i - 1] != ' ');
    if (lower && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return text;
}

// Variable names chosen so that none begins with any keyword of either list.
const char* const kVars[] = {
    "total!", "count%", "n%",    "i%",    "j%",     "k%",    "grade!", "name$",  "buf$", "sum#",
    "idx%",   "avg!",   "rows%", "cols%", "mark%",  "text$", "x",      "y",      "z",    "hits&",
    "limit%", "key$",   "ptr%",  "acc#",  "Value!", "Qty%",  "Rate!",  "Lines&", "Age%", "Zone$"};
const char* const kProcs[] = {"Report",  "ShowTotals", "ReadGrades", "SaveFile",  "Clear.Screen",
                              "DrawBox", "ParseLine",  "Beep",       "LoadTable", "Tally"};
const char* const kWords[] = {"grade",    "student", "average", "the",    "of",     "total",
                              "class",    "value",   "file",    "record", "line",   "number",
                              "skipped",  "done",    "error",   "Press",  "any",    "key",
                              "negative", "input",   "a",       "is",     "out of", "range"};

// `words` counts picks, not blanks: "out of" is a single pick, so the text can hold more words
// than asked for.
std::string phrase(Rng& rng, int words) {
  std::string text;
  for (int i = 0; i < words; ++i) {
    if (i > 0) text += ' ';
    text += rng.pick(kWords);
  }
  return text;
}

// A variable followed by one to four operator and operand pairs, so two to five operands in all.
// It starts with a variable and holds no quotes or line ends, so callers can put it anywhere in a
// line.
std::string expression(Rng& rng) {
  static const char* const kOps[] = {" + ", " - ", " * ", " / ", " \\ ", " MOD "};
  std::string text = rng.pick(kVars);
  int terms = 1 + rng.below(4);
  for (int i = 0; i < terms; ++i) {
    std::string op = rng.pick(kOps);
    // MOD is the only operator with letters, so only it goes through cased and costs an extra
    // draw.
    text += op == " MOD " ? cased(rng, op) : op;
    text += rng.chance(50) ? std::string(rng.pick(kVars)) : std::to_string(rng.below(1000));
  }
  return text;
}

struct Program {
  Rng rng;
  // Text not yet written. main empties it between pieces of the large program, while the generator
  // state, `lines` and `proc_number` carry on.
  std::string out;
  std::int64_t lines = 0;
  int proc_number = 0;
  // The deepest level at which a block may stand; a procedure's own body is level 1. Set it before
  // the first call of procedure, as main does for the small programs.
  int max_depth = 7;

  explicit Program(std::uint64_t seed) : rng{seed} {}

  // Leading blanks as a careless editor leaves them.
  void line(const std::string& text) {
    // A quarter of the lines start at the margin and the rest get 0 to 32 blanks, unrelated to the
    // nesting, so the layout gives no hint of the structure.
    int blanks = rng.chance(25) ? 0 : rng.below(33);
    out.append(static_cast<std::size_t>(blanks), ' ');
    out += text;
    out += "\r\n";
    ++lines;
  }

  // Writes one line that neither opens nor closes a block, so it can go anywhere in a body. The
  // bounds below are cumulative percentages: `kind` < 45 after < 30 gives PRINT 15 in 100.
  void statement() {
    int kind = rng.below(100);
    if (kind < 30) {
      line(std::string(rng.pick(kVars)) + " = " + expression(rng));
    } else if (kind < 45) {
      line(cased(rng, "PRINT") + " \"" + phrase(rng, 3 + rng.below(7)) + "\"; " + rng.pick(kVars));
    } else if (kind < 52) {
      line(cased(rng, "CALL") + " " + rng.pick(kProcs) + "(" + rng.pick(kVars) + ", " +
           rng.pick(kVars) + ")");
    } else if (kind < 58) {
      line(cased(rng, "INPUT") + " \"" + phrase(rng, 2 + rng.below(4)) + "\"; " + rng.pick(kVars));
    } else if (kind < 66) {
      line(cased(rng, "LET") + " " + rng.pick(kVars) + " = " + expression(rng) + "   ' " +
           phrase(rng, 3 + rng.below(6)));
    } else if (kind < 72) {
      line(cased(rng, "REM") + " " + phrase(rng, 3 + rng.below(9)));
    } else if (kind < 77) {
      line("' " + phrase(rng, 3 + rng.below(9)));
    } else if (kind < 82) {
      line(cased(rng, "DIM") + " " + rng.pick(kVars) + "(" + std::to_string(1 + rng.below(500)) +
           ") " + cased(rng, "AS INTEGER"));
    } else if (kind < 85) {
      // May still get leading blanks from line, so both empty and blank-only lines occur.
      line("");
    } else if (kind < 92) {
      // A long line: a table of data items.
      std::string text = cased(rng, "DATA") + " ";
      // 14 to 39 numbers, each followed by a comma; the quoted phrase added afterwards takes the
      // place after the last one.
      int items = 14 + rng.below(26);
      for (int i = 0; i < items; ++i) text += std::to_string(rng.below(100000)) + ", ";
      line(text + "\"" + phrase(rng, 3) + "\"");
    } else if (kind < 97) {
      line(cased(rng, "PRINT") + " \"" + phrase(rng, 2) + "\"; " + expression(rng) + "; \"" +
           phrase(rng, 1) + "\"");
    } else {
      // Line numbers from 100 to 9000 in steps of 100.
      line(cased(rng, "GOSUB") + " " + std::to_string(100 * (1 + rng.below(90))));
    }
  }

  // `items` counts entries at this level, and a block with everything inside it is one entry. body
  // and block call each other, and the depth limit is what ends the recursion.
  void body(int depth, int items) {
    for (int i = 0; i < items; ++i) {
      // Nesting gets rarer with depth: 21 percent at level 1, 6 percent at level 6. At `max_depth`
      // the chance is not even drawn, and only statements follow.
      if (depth < max_depth && rng.chance(24 - 3 * depth)) {
        block(depth + 1);
      } else {
        statement();
      }
    }
  }

  int items_at(int depth) { return 2 + rng.below(depth <= 1 ? 10 : 6); }

  // `depth` is the level of the block's own contents. Each branch writes its opener, its body and
  // then the matching closer, so whatever body nests inside is closed first and the program stays
  // balanced.
  void block(int depth) {
    int kind = rng.below(4);
    if (kind == 0) {
      // Kept because half of the NEXT lines name the variable again, and it has to be the one from
      // the FOR.
      std::string var = rng.pick(kVars);
      line(cased(rng, "FOR") + " " + var + " = 1 " + cased(rng, "TO") + " " +
           std::to_string(2 + rng.below(99)));
      body(depth, items_at(depth));
      line(cased(rng, "NEXT") + (rng.chance(50) ? " " + var : std::string()));
    } else if (kind == 1) {
      line(cased(rng, "WHILE") + " " + rng.pick(kVars) + " < " + std::to_string(rng.below(500)));
      body(depth, items_at(depth));
      line(cased(rng, "WEND"));
    } else if (kind == 2) {
      line(cased(rng, "IF") + " " + expression(rng) + " > " + std::to_string(rng.below(90)) + " " +
           cased(rng, "THEN"));
      body(depth, items_at(depth));
      if (rng.chance(50)) {
        line(cased(rng, "ELSE"));
        body(depth, items_at(depth));
      }
      line(cased(rng, "END IF"));
    } else {
      line(cased(rng, "SELECT CASE") + " " + rng.pick(kVars));
      int arms = 1 + rng.below(4);
      for (int arm = 0; arm < arms; ++arm) {
        // Arms are numbered from 0, and three in ten cover a range: arm 2 gives either "CASE 2" or
        // "CASE 2 TO 7", with the keywords in mixed case.
        line(cased(rng, "CASE") + " " + std::to_string(arm) +
             (rng.chance(30) ? " " + cased(rng, "TO") + " " + std::to_string(arm + 5) : ""));
        body(depth, 1 + rng.below(3));
      }
      if (rng.chance(60)) {
        line(cased(rng, "CASE ELSE"));
        body(depth, 1 + rng.below(3));
      }
      line(cased(rng, "END SELECT"));
    }
  }

  // Writes a complete SUB or FUNCTION with every block inside it closed. main relies on this to
  // cut the output and sow its faults between procedures.
  void procedure(int items) {
    // Drawn once and used for both ends, so that a FUNCTION is not closed by END SUB.
    bool function = rng.chance(30);
    // The running number keeps names distinct within a program, even when the same base name is
    // picked again.
    std::string name = std::string(rng.pick(kProcs)) + std::to_string(++proc_number);
    line(cased(rng, function ? "FUNCTION" : "SUB") + " " + name + " (" + rng.pick(kVars) + ", " +
         rng.pick(kVars) + ")");
    body(1, items);
    line(cased(rng, function ? "END FUNCTION" : "END SUB"));
  }
};

// ---- the check that both control files see the same keywords ---------------

// The first entry `line` begins with, as the line engine defines it, or "".
std::string_view first_entry(const std::vector<std::string>& list, std::string_view line) {
  for (const std::string& entry : list) {
    // Also keeps line[i] below within bounds.
    if (line.size() < entry.size()) continue;
    bool fits = true;
    for (std::size_t i = 0; i < entry.size() && fits; ++i) {
      char c = line[i];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      fits = c == entry[i];
    }
    if (fits) return entry;
  }
  return {};
}

// Lists of entries by first byte, so that the check over every line is quick.
struct Index {
  // Entries keep their list order within a bucket. Any entry that fits must share the line's first
  // byte, so the first fit in the bucket is the first fit in the whole list.
  std::vector<std::string> by_byte[256];
  explicit Index(const std::vector<std::string>& list) {
    for (const std::string& entry : list) {
      // The cast matters where char is signed: a byte above 127 would otherwise give a negative
      // index.
      by_byte[static_cast<unsigned char>(entry[0])].push_back(entry);
    }
  }
  std::string_view first(std::string_view line) const {
    if (line.empty()) return {};
    char c = line[0];
    // Must fold as first_entry does, or a line starting "for" would be looked up under 'f', where
    // no upper-case entry is stored.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return first_entry(by_byte[static_cast<unsigned char>(c)], line);
  }
};

struct Checker {
  // One pair for each kind of list, the short list first and the long one second. The indexes hold
  // copies of the entries, so the Lists they came from need not be kept.
  std::vector<std::pair<Index, Index>> pairs;
  explicit Checker(const Lists& wide) {
    pairs.emplace_back(Index(kSix.indent), Index(wide.indent));
    pairs.emplace_back(Index(kSix.outdent), Index(wide.outdent));
    pairs.emplace_back(Index(kSix.in_out), Index(wide.in_out));
    pairs.emplace_back(Index(kSix.offdent), Index(wide.offdent));
    pairs.emplace_back(Index(kSix.ondent), Index(wide.ondent));
    pairs.emplace_back(Index(kSix.comment), Index(wide.comment));
  }
  // Every line of `text`, trimmed as the engine trims it, must pick the same
  // entry text from both control files' lists (the whole line too, which is
  // what the comment test of case conversion looks at).
  void check(std::string_view text) const {
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t end = text.find("\r\n", at);
      std::string_view line = text.substr(at, end - at);
      at = end + 2;
      // A line of blanks only has no first non-blank, and npos as a start would make substr throw.
      // The minimum turns it into the line's size, which gives an empty view.
      std::string_view trimmed = line.substr(std::min(line.find_first_not_of(' '), line.size()));
      for (const auto& [six, wide] : pairs) {
        // Compares the text of the entries and not their positions, since REM is entry 0 in one
        // list and entry 203 in the other. Two empty results also agree: neither list fits the
        // line.
        if (six.first(trimmed) != wide.first(trimmed) || six.first(line) != wide.first(line)) {
          std::fprintf(stderr, "gen_inputs: the 250-entry lists see this line differently: %.*s\n",
                       static_cast<int>(line.size()), line.data());
          std::exit(1);
        }
      }
    }
  }
};

// Creates or replaces the file, and ends the program if any step fails. Binary mode keeps CR LF as
// written on every platform. fclose is checked as well, because buffered bytes may only reach the
// file then.
void write_file(const std::string& path, std::string_view bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
      std::fclose(file) != 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
}

}  // namespace

// Needs DIR to exist, since opening a file does not create its directory. Returns 2 for wrong
// usage and 1 when an output cannot be written.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: gen_inputs DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  const Lists wide = wide_lists();
  const Checker checker(wide);

  const char* six_note = "Six openers and their closers";
  // This file and the next two differ only in the switch at the end, so they share the same
  // keywords and common settings.
  write_file(dir + "/SIX.CTL", control_text(kSix, six_note, ""));
  write_file(dir + "/SIXUP.CTL", control_text(kSix, six_note, "<UPPER>\r\n"));
  write_file(dir + "/SIXERR.CTL", control_text(kSix, six_note, "<ERRFILE>\r\n"));
  write_file(dir + "/WIDE.CTL", control_text(wide, "250 entries in each list", ""));
  // The same six keywords with every capability for real code on, two
  // style variants among them: what the statement engine costs; and the
  // same without the variants, the engine alone.
  const std::string capabilities =
      "<WORDS>\r\n<PATTERNS>\r\n<SHARECLOSE>\r\n<WORDCHARS>\r\n"
      "\"_$%&!#.\"\r\n<SEPARATOR>\r\n:\r\n<TABSTOP>\r\n8\r\n"
      "<CONTINUE>\r\n\" _\"\r\n<BLOCK>\r\n{{, }}\r\n<ONELINE>\r\n"
      "IF * THEN * END IF\r\n<FINAL>\r\nSYSTEM\r\n<FLUSHLEFT>\r\n"
      "@:\r\n<COMMENTNEXT>\r\n<LINENUMBERS>\r\n<SIBLING>\r\nCASE\r\n"
      "<UNDER>\r\nSELECT CASE\r\n<NOTUNDER>\r\nTYPE\r\n<ENDEDBY>\r\n"
      "END SELECT\r\n<HEADER>\r\nDEF FN\r\n<BODY>\r\nSTATIC SUB\r\n"
      "<CUTBEFORE>\r\nFOR, WHILE\r\n<TAKESLINE>\r\nIF * THEN @*\r\n<HANGING>\r\n* THEN\r\n";
  const std::string variants = capabilities +
                               "<VARIANT>\r\n<INOUTDENT>\r\nELSEIF\r\n"
                               "<VARIANT>\r\n<INOUTDENT>\r\nELSE IF\r\n";
  write_file(dir + "/CAPS.CTL", control_text(kSix, "Six openers with every capability for real code",
                                             variants.c_str()));
  write_file(dir + "/ONESTYLE.CTL",
             control_text(kSix, "Six openers with every capability for real code, one style",
                          capabilities.c_str()));

  // The large program, written in pieces so that memory stays small. A few
  // faults are sown in, so that the diagnostics have something to say.
  std::FILE* big = std::fopen((dir + "/BIG.BAS").c_str(), "wb");
  if (big == nullptr) {
    std::perror("BIG.BAS");
    return 1;
  }
  Program program(20240601);
  program.line(cased(program.rng, "REM") + " Generated program for timing runs");
  // Line count at or after which the next pair of faults goes in: 400,000, then 800,000 and so on,
  // each time at the first gap between procedures.
  std::int64_t next_fault = 400'000;
  while (program.lines < kBigLines) {
    program.procedure(8 + program.rng.below(30));
    if (program.lines >= next_fault) {
      next_fault += 400'000;
      program.line(cased(program.rng, "PRINT") + " \"a quote that is never closed");
      // Between procedures every block is closed, so this WEND has no WHILE to belong to.
      program.line(cased(program.rng, "WEND"));
    }
    // Passes the text on once it exceeds 1 MiB. This happens only after a whole procedure, so the
    // piece ends in CR LF as check requires.
    if (program.out.size() > (1u << 20)) {
      checker.check(program.out);
      std::fwrite(program.out.data(), 1, program.out.size(), big);
      program.out.clear();
    }
  }
  // A program left open at the end, and the Ctrl-Z that DOS editors append.
  program.line(cased(program.rng, "FOR") + " i% = 1 " + cased(program.rng, "TO") + " 10");
  // Has to come before the Ctrl-Z is added: that byte has no line end after it, and check accepts
  // whole lines only.
  checker.check(program.out);
  program.out += '\x1a';
  std::fwrite(program.out.data(), 1, program.out.size(), big);
  if (std::fclose(big) != 0) {
    std::perror("BIG.BAS");
    return 1;
  }

  // The tree of small programs, each closed on its own.
  const std::string tree = dir + "/TREE";
  // The result is not looked at: a TREE left by an earlier run is fine, and if the directory is
  // missing the first write_file reports it.
  mkdir(tree.c_str(), 0755);
  for (int n = 0; n < kSmallFiles; ++n) {
    // A seed for each file, so the programs differ and any one can be made again from its number
    // alone. Both factors are widened first because the last product, 10,000,030,000, does not fit
    // in 32 bits.
    Program small(static_cast<std::uint64_t>(1'000'003) * static_cast<std::uint64_t>(n + 1));
    small.max_depth = 3;
    while (small.out.size() < kSmallBytes - 600) small.procedure(2 + small.rng.below(5));
    checker.check(small.out);
    char name[32];
    // Five digits with leading zeros, P00000 to P09999, so the names sort in the order of their
    // numbers.
    std::snprintf(name, sizeof name, "/P%05d.BAS", n);
    write_file(tree + name, small.out);
  }
  // Includes the opening remark, the sown faults and the unclosed FOR, but not the Ctrl-Z, which
  // was added without going through line.
  std::printf("BIG.BAS: %lld lines\n", static_cast<long long>(program.lines));
  return 0;
}
