' GRADES.BAS - tally the grades of a class
DECLARE SUB Report (total!, count%)
DECLARE FUNCTION Letter$ (g!)
TYPE Student
sname AS STRING * 20
grade AS SINGLE
      END TYPE
DIM pupil(1 TO 40) AS Student
total! = 0: count% = 0
      INPUT "How many students"; n%
FOR i% = 1 TO n%
      INPUT "Name"; pupil(i%).sname
   INPUT "Grade (0-100)"; g!
  WHILE g! < 0 OR g! > 100
 PRINT "Out of range"
        INPUT "Grade (0-100)"; g!
    LOOP
   pupil(i%).grade = g!
            total! = total! + g!: count% = count% + 1
    NEXT i%
CALL Report(total!, count%)
END

  SUB Report (total!, count%)
SELECT CASE count%
CASE 0
PRINT "No grades
        CASE ELSE
avg! = total! / count%
PRINT "Average:"; avg!; "("; Letter$(avg!); ")"   ' with its letter
end select
      END SUB

FUNCTION Letter$ (g!)
REM 90 and up is an A, 75 and up a B
IF g! >= 90 THEN
Letter$ = "A"
ELSEIF g! >= 75 THEN
  Letter$ = "B"
    ELSE
Letter$ = "C"
  END IF
