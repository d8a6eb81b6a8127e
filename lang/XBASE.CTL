<NOTE>
xBase of the Clipper and dBASE kind (.PRG). DO WHILE or WHILE/ENDDO,
IF/ENDIF, DO CASE/ENDCASE, FOR/NEXT and BEGIN SEQUENCE/END open and close
structures, and END or the four-letter ENDD, ENDI and ENDC close any of
them that they fit; ELSEIF, ELSE and RECOVER stand one level out; * && //
and NOTE begin comment lines, && an inline comment too. TEXT switches
indentation off and ENDTEXT back on: the lines of a text block are
written flush left.
Keywords are whole words, with any blanks between two words. A line that
ends in ; goes on in the next line, which stands one level deeper and is
not read for keywords. Lines that begin with # stand at column 1. Leading
tabs count as indentation (stops of 8).
FUNCTION and PROCEDURE (STATIC, FUNC and PROC too) begin a body that the
next one ends: a structure still open there is reported. Each file keeps
its own style, taken from its present indentation: bodies one level in or
at the margin, and CASE and OTHERWISE one level under DO CASE or at its
level. A file without indentation takes the style that indents least.
Not covered: CLASS and METHOD, one-line IIF forms that span lines, and a
TEXT block's own indentation, which is lost.
No case mode is set. Add <UPPER> on a line of its own to upper-case the
code: strings keep their case unless they hold the other quote mark, &&
comments only on lines that hold a quote; * lines indented with the
code, [bracketed] strings and the lines of text blocks are converted.
<WORDS>
<PATTERNS>
<SHARECLOSE>
<WORDCHARS>
_
<TABSTOP>
8
<CONTINUE>
;
<INDENT>
DO WHILE, WHILE, IF, DO CASE, FOR, BEGIN SEQUENCE
DO WHILE, WHILE, IF, DO CASE, BEGIN SEQUENCE
DO WHILE, WHILE, IF, DO CASE
<OUTDENT>
ENDDO, ENDDO, ENDIF, ENDCASE, NEXT, END SEQUENCE
END, END, END, END, END
ENDD, ENDD, ENDI, ENDC
<INOUTDENT>
ELSEIF, ELSE, RECOVER
<FLUSHLEFT>
#*
<OFFDENT>
TEXT
<ONDENT>
ENDTEXT
<COMMENT>
*, &&, //, NOTE
<INLINECOMM>
&&
<TABS>
3
<VARIANT>
<NOTE>
Bodies one level in, CASE one level under DO CASE.
<SIBLING>
CASE, OTHERWISE
<UNDER>
DO CASE
<SIBLING>
FUNCTION, PROCEDURE, STATIC FUNCTION, STATIC PROCEDURE, FUNC, PROC
<VARIANT>
<NOTE>
Bodies at the margin, CASE one level under DO CASE.
<SIBLING>
CASE, OTHERWISE
<UNDER>
DO CASE
<HEADER>
FUNCTION, PROCEDURE, STATIC FUNCTION, STATIC PROCEDURE, FUNC, PROC
<VARIANT>
<NOTE>
Bodies one level in, CASE at the level of DO CASE.
<INOUTDENT>
CASE, OTHERWISE
<SIBLING>
FUNCTION, PROCEDURE, STATIC FUNCTION, STATIC PROCEDURE, FUNC, PROC
<VARIANT>
<NOTE>
Bodies at the margin, CASE at the level of DO CASE.
<INOUTDENT>
CASE, OTHERWISE
<HEADER>
FUNCTION, PROCEDURE, STATIC FUNCTION, STATIC PROCEDURE, FUNC, PROC
