if
else
endif
endloop
*
. x
dim int
global
global int a[0]
x = (1 +
  call A int(,
  return int(1,,
  wait frames=@.x
