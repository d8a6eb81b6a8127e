rem Tally the grades of a class
declare sub report (total!, count%)
total! = 0: count% = 0
      input "How many students"; n%
for i% = 1 to n%
      input "Grade"; g!
  if g! < 0 then
 print "Negative grade skipped"
        else
   total! = total! + g!
            count% = count% + 1
     end if
    next i%
call report(total!, count%)
end

  sub report (total!, count%)
select case count%
case 0
print "No grades"
        case else
print "Average:"; total! / count%   ' one decimal will do
end select
      end sub
