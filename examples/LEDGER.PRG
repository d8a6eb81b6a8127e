* LEDGER.PRG - post the day's payments to the customer ledger
  SET TALK OFF
BEGIN SEQUENCE
   USE CUSTOMER INDEX CUSTNO NEW
      USE PAYMENT NEW
  DO WHILE .NOT. EOF()
SELECT CUSTOMER
    SEEK PAYMENT->CUSTNO
      IF FOUND()
   REPLACE BALANCE WITH BALANCE - PAYMENT->AMOUNT
DO CASE
  CASE BALANCE < 0
  ? CUSTNO, "in credit"
     CASE BALANCE = 0
       ? CUSTNO, "paid up"
OTHERWISE
 ? CUSTNO, "still owes", BALANCE
ENDDO
      ELSE
 ? PAYMENT->CUSTNO, "not on file"   && look into it
   ENDIF
SELECT PAYMENT
 SKIP
   ENDDO
RECOVER
    ? "Ledger not posted"
END SEQUENCE
  TEXT
Posting done. Check the report before you close the day.
ENDTEXT
* FOR nCopy = 1 TO 2
   REPORT FORM LEDGER TO PRINTER
NEXT
CLOSE DATABASES
