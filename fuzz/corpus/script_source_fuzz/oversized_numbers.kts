global int x = 0
global real r = 0
*SYSTEM_START
  x = 0x1FFFFFFFFFFFFFFFF
  r = 1e999999
  x = 0x
