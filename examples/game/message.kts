; The message window: a translucent panel over the scene, and messages drawn into it one
; character at a time. A message is put together in the message buffer (message_literal,
; message_value), read back through the system text "message" and closed with message_end.
system text message = "" id=122       ; the message buffer's text
global text shown = ""
global text letter = ""
global int letters = 0
global int at = 0
global int pen_x = 0
global int pen_y = 0
global int advance = 0

*MESSAGE_START
  wait frames=40
  text_settings size=22 height=22 color1=0xffffff color2=0xc8d8ff direction=1 overlay=1
  text_settings slot=1 size=22 height=22 color1=0x203060 overlay=1 antialias=1
  message_literal text="こんにちは。Kestro の世界へようこそ。"
  call MESSAGE_TYPE
  wait frames=60
  message_literal text="Text is drawn with FreeType, "
  message_value value=2 + 2
  message_literal text=" times faster than you read."
  call MESSAGE_TYPE
  wait frames=1000
  goto MESSAGE_START

; Shows the message in the buffer, one character every other frame, then closes it.
*MESSAGE_TYPE
  shown = message
  layer path="panel" image="panel.png" z=95 x=20 y=356     ; a clean panel for each message
  variable_info variable=shown out=letters length=1
  pen_x = 20
  pen_y = 18
  at = 1
  while at <= letters
    text_op source=shown dest=letter extract=1 first=at count=1
    text_info char_width=1 text=letter out=advance
    if pen_x + advance > 580
      pen_x = 20
      pen_y += 36
    endif
    layer_op target="panel" text_slot=1 draw_text=1 text=letter x0=pen_x + 1 y0=pen_y + 1
    layer_op target="panel" draw_text=1 text=letter x0=pen_x y0=pen_y
    pen_x += advance
    at += 1
    wait frames=2
  endwhile
  message_end
  return
