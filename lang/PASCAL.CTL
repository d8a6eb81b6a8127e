<NOTE>
Pascal of the Turbo Pascal kind. BEGIN/END, REPEAT/UNTIL, CASE/END,
RECORD/END, OBJECT/END and ASM/END open and close structures, wherever
the opener stands in its statement: IF X THEN BEGIN, END ELSE BEGIN
(which closes and opens) and TRec = RECORD open. END closes any of them.
Statements are cut at the semicolon (not inside brackets), and before
every BEGIN, END, REPEAT, UNTIL, CASE, RECORD or ASM of a statement but
its first, so that BEGIN IF X THEN BEGIN Y opens two blocks and END END
closes two; BEGIN X := 1 END, REPEAT X UNTIL Y, ASM ... END and RECORD
END on one line open nothing. Keywords are whole words. Comments in { }
and (* *) keep their lines as they stand, however they are indented, and
hide the keywords in them; // begins an inline comment. A comment line
stands at the width of the code line after it. Leading tabs count as
indentation (stops of 8).
The declarations after VAR, CONST, TYPE and LABEL stand one level in,
up to the next section, BEGIN, PROCEDURE, FUNCTION, CONSTRUCTOR,
DESTRUCTOR, IMPLEMENTATION or INTERFACE. PROCEDURE, FUNCTION, CONSTRUCTOR
and DESTRUCTOR begin a body that the next one ends, and a structure still
open there is reported; inside an OBJECT they only declare. The CASE of a
variant record is closed by the record's END. The final END. closes a
BEGIN only, and nothing when nothing is open, as in a unit; whatever is
still open after it is reported.
A statement after THEN, DO or ELSE on a line of its own stands one level
in, unless it opens a structure itself (a BEGIN under its IF).
Not covered: an ELSE stands where its statement puts it; CASE labels
stand one level in; ASM blocks are read as Pascal. An END missing
inside a body is found only at the next body or at END.
No case mode is set: comments follow code on their line in three forms,
and only one inline marker can be given.
<WORDS>
<PATTERNS>
<SHARECLOSE>
<WORDCHARS>
_@
<TABSTOP>
8
<COMMENTNEXT>
<SEPARATOR>
;
<CUTBEFORE>
BEGIN, END, REPEAT, UNTIL, CASE, RECORD, ASM
<BLOCK>
{, }, (*, *)
<INLINECOMM>
//
<INDENT>
* BEGIN *, * BEGIN *, * REPEAT *, * CASE * OF *, * RECORD *, * ASM *
* = OBJECT *, OBJECT
<OUTDENT>
END., * END *, * UNTIL *, * END *, * END *, * END *, * END *, * END *
<ONELINE>
* BEGIN * END *, REPEAT * UNTIL *, * THEN REPEAT * UNTIL *
* DO REPEAT * UNTIL *, * ELSE REPEAT * UNTIL *, * CASE * OF * END *
* RECORD * END *, * ASM * END *
<SIBLING>
CASE * OF *
<UNDER>
* RECORD *
<SIBLING>
VAR, CONST, TYPE, LABEL
<NOTUNDER>
* = OBJECT *, OBJECT, * RECORD *
<ENDEDBY>
* BEGIN *, PROCEDURE, FUNCTION, CONSTRUCTOR, DESTRUCTOR, IMPLEMENTATION
INTERFACE, * END *, * ASM *, INITIALIZATION
<HEADER>
PROCEDURE, FUNCTION, CONSTRUCTOR, DESTRUCTOR
<NOTUNDER>
* = OBJECT *, OBJECT
<HANGING>
* THEN, * DO, ELSE, * ELSE
<FINAL>
END.
<COMMENT>
{, (*, //
<TABS>
3
