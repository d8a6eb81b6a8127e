<NOTE>
Pascal of the Turbo Pascal kind. BEGIN/END, REPEAT/UNTIL, CASE/END and
RECORD/END open and close structures; ELSE stands one level out, as in
CASE ... ELSE; { (* and // begin comment lines.
Keywords match the start of a line, with no word boundary: a line that
begins with a name such as CaseCount opens a structure. BEGIN and RECORD
count only at the start of a line: put BEGIN on a line of its own after
THEN, DO or ELSE, and RECORD on the line after TName =; else their END
closes the structure around them, and every later line stands one level
too far out. END pairs with BEGIN alone, so an END that closes a CASE or
a RECORD is reported as not fitting, although it is indented right, and
one left open at the end is reported with no closer named. A missing
END and one too many further on cancel out unreported. The
ELSE of an IF stands one level out too: write END ELSE on one line, or
take ELSE out of the list. Declarations stay at the level of CONST, TYPE
and VAR, a statement after THEN or DO on a line of its own is not
indented, and the lines inside a comment that spans lines count as code.
No case mode is set: comments follow code on their line in three forms,
and only one inline marker can be given.
<INDENT>
BEGIN, REPEAT, CASE, RECORD
<OUTDENT>
END, UNTIL
<INOUTDENT>
ELSE
<COMMENT>
{, (*, //
<TABS>
3
