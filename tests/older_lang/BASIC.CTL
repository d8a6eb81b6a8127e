<NOTE>
Structured BASIC of the QuickBASIC kind. SUB, FUNCTION, block IF, SELECT
CASE, DO/LOOP, FOR/NEXT, WHILE/WEND and TYPE open and close structures;
ELSEIF, ELSE and CASE stand one level out; REM and ' begin comment lines,
and ' begins an inline comment too.
Keywords match the start of a line, with no word boundary: a line that
begins with a name such as DONE or SUBTOTAL opens a structure (write LET
DONE = 1). A one-line IF X THEN Y, or a FOR ... NEXT on one line, opens a
structure that nothing closes: write them as blocks. NEXT I, J closes one
loop only. DEF FN is not listed, as it has a one-line form too. END alone
is no closer, as it ends the program, so END IF and the other END
closers meet no shorter rival; ELSEIF stands before ELSE, which would
match it too.
No case mode is set. Add <UPPER> on a line of its own to upper-case the
code: strings and ' comments keep their case, but REM lines indented with
the code do not, and a string that holds an apostrophe is reported as
Unbalanced Quotes.
<INDENT>
SUB, FUNCTION, IF, SELECT CASE, DO, FOR, WHILE, TYPE
<OUTDENT>
END SUB, END FUNCTION, END IF, END SELECT, LOOP, NEXT, WEND, END TYPE
<INOUTDENT>
ELSEIF, ELSE, CASE
<COMMENT>
REM, '
<INLINECOMM>
'
<TABS>
3
