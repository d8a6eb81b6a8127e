<NOTE>
xBase of the Clipper and dBASE kind (.PRG). DO WHILE/ENDDO, IF/ENDIF,
DO CASE/ENDCASE, FOR/NEXT and BEGIN SEQUENCE/END open and close
structures; ELSEIF, ELSE, CASE, OTHERWISE and RECOVER stand one level
out; * && and // begin comment lines, and && an inline comment too.
TEXT switches indentation off and ENDTEXT back on: the lines of a text
block are written flush left and lose any blanks they began with.
Keywords match the start of a line, with no word boundary, as written in
full with one blank between words: DO  WHILE is not seen, ENDD and ENDI
are taken for END, and a line that begins with a name such as TextLen
switches indentation off up to the next ENDTEXT. END stands last among
the closers, so ENDDO, ENDIF and ENDCASE win over it; an END that closes
an IF or a loop is reported as not fitting, and so is an ENDTEXT outside
a text block. ELSEIF stands before ELSE, which would match it too.
WHILE without DO is not listed, as ENDDO can close one kind of opener
only. FUNCTION and PROCEDURE bodies are not indented: they have no
closing keyword.
No case mode is set. Add <UPPER> on a line of its own to upper-case the
code: strings keep their case unless they hold the other quote mark, &&
comments only on lines that hold a quote; * lines indented with the
code, [bracketed] strings and the lines of text blocks are converted.
<INDENT>
DO WHILE, IF, DO CASE, FOR, BEGIN SEQUENCE
<OUTDENT>
ENDDO, ENDIF, ENDCASE, NEXT, END
<INOUTDENT>
ELSEIF, ELSE, CASE, OTHERWISE, RECOVER
<OFFDENT>
TEXT
<ONDENT>
ENDTEXT
<COMMENT>
*, &&, //
<INLINECOMM>
&&
<TABS>
3
