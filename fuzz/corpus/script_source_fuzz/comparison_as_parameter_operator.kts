if
else
endif
endloop
*
. x
dim int
global
global int a[0]
se
endif
endloop**
. x
dim int
glx = (0 +
  calint
global
global int a[0]
se
endif
endloop
*
. x
dim int
glx = (1 +
  call A int(,
  returnl ÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑA int(,
  return int(1,,
  wait frames==.x
