program Stock;
{ STOCK.PAS - list the stock file and flag what to reorder }
uses Crt;
const
  MaxItems = 100;
type
  TItem =
    record
  Name: string[20];
      OnHand, Reorder: Integer;
    end;
var
  Items: array[1..MaxItems] of TItem;
  Count, I: Integer;

procedure ReadItems;
var F: Text;
begin
   Assign(F, 'STOCK.DAT');
  Reset(F);
 Count := 0;
while not Eof(F) and (Count < MaxItems) do
      begin
  Count := Count + 1;
        with Items[Count] do
   ReadLn(F, Name, OnHand, Reorder);
  end;
   Close(F);
end;

function Status(const It: TItem): string;
begin
   case It.OnHand of
  0: Status := 'out';
 1..5: Status := 'low';
 else
  Status := 'ok';
    end;
end;

begin
   ReadItems;
for I := 1 to Count do
begin
 Write(Items[I].Name, ' ', Items[I].OnHand);
if Items[I].OnHand <= Items[I].Reorder then
 begin
   WriteLn(' reorder');
 end else
  begin
WriteLn(' ', Status(Items[I]));
   end;
 repeat
 until KeyPressed;
end.
