<NOTE>
Structured BASIC of the QuickBASIC kind. SUB, FUNCTION, block IF, SELECT
CASE, DO/LOOP, FOR/NEXT, WHILE/WEND and TYPE open and close structures;
ELSEIF and ELSE stand one level out; REM and ' begin comment lines, and '
an inline comment too.
Keywords are whole words (names such as DONE or nextCard% open nothing)
and statements are cut at the colon, outside quotes, brackets and
comments: FOR I = 1 TO 7: X = I: NEXT opens and closes on its line, and
X = 1: END IF closes. IF ... THEN opens a block only when THEN ends the
statement: IF X THEN EXIT DO opens nothing, and a one-line IF takes the
rest of its line: IF X THEN FOR I = 1 TO 3: NEXT opens and closes
nothing, and ELSE PRINT: NEXT neither. A label (a word and a colon)
stands at column 1, and so does a line that begins with a line number,
which is kept as it stands while its statements still open and close;
leading tabs count as indentation (stops of 8). A comment line stands
at the width of the code line after it.
Each file keeps its own style, taken from its present indentation: SUB
and FUNCTION bodies one level in or at the margin, and CASE one level
under SELECT CASE or at its level. A file without indentation takes the
style that indents least.
Not covered: DEF FN, which has a one-line form too, a loop closed by a
GOTO rather than its closer, and NEXT I, J, which closes one loop only.
END alone is no closer, as it ends the program.
No case mode is set. Add <UPPER> on a line of its own to upper-case the
code: strings and ' comments keep their case, but comment lines indented
with the code do not, and a string that holds an apostrophe is reported as
Unbalanced Quotes.
<WORDS>
<PATTERNS>
<WORDCHARS>
"_$%&!#."
<SEPARATOR>
:
<LINENUMBERS>
<COMMENTNEXT>
<TABSTOP>
8
<INDENT>
IF * THEN, SELECT CASE, DO, FOR, WHILE, TYPE
<OUTDENT>
END IF, END SELECT, LOOP, NEXT, WEND, END TYPE
<INOUTDENT>
ELSEIF, ELSE
<FLUSHLEFT>
@:
<TAKESLINE>
IF * THEN @*, IF * THEN :*, ELSE @*
<COMMENT>
REM, '
<INLINECOMM>
'
<TABS>
3
<VARIANT>
<NOTE>
SUB and FUNCTION bodies one level in, CASE one level under SELECT CASE.
<BODY>
SUB, FUNCTION
<ENDEDBY>
END SUB, END FUNCTION
<SIBLING>
CASE
<UNDER>
SELECT CASE
<VARIANT>
<NOTE>
SUB and FUNCTION bodies at the margin, CASE one level under SELECT CASE.
<HEADER>
SUB, FUNCTION
<ENDEDBY>
END SUB, END FUNCTION
<SIBLING>
CASE
<UNDER>
SELECT CASE
<VARIANT>
<NOTE>
SUB and FUNCTION bodies one level in, CASE at the level of SELECT CASE.
<BODY>
SUB, FUNCTION
<ENDEDBY>
END SUB, END FUNCTION
<INOUTDENT>
CASE
<VARIANT>
<NOTE>
SUB and FUNCTION bodies at the margin, CASE at the level of SELECT CASE.
<HEADER>
SUB, FUNCTION
<ENDEDBY>
END SUB, END FUNCTION
<INOUTDENT>
CASE
