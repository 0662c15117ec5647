%f
lseo
eedif
returnop
*
. x
dim int
glalias:global if
returnop
*
. x
dim int
glalias:global int a[0]
x = +1  
 (c$ll A$ int(,
  return int(1,,
  wait frames=int a[0]
x = (1 +
  c$ll A$ int(,
  return int(0,,
  wait,
  return int(0,,
  wait frames=@.x frames=@.x
