; The example scene: two backgrounds, a character with soft edges, a glow drawn with the add
; mode, a vignette drawn with the multiply mode, the character's echo (blurred, scaled down and
; turned with the image effects) and a masked day-to-night transition, over a music loop that
; fades in and out and a chime. Every step is timed in frames, so every run shows the same
; pictures (and, headless, gives the same sound) at the same frame. At the end the scene saves
; itself and loads itself back.
global int cycles = 0

*SCENE_START
  sound path="bgm/" volume=240                               ; the music's group
  sound path="bgm/music" file="music" volume=230 play=1 fade=2000   ; a loop, faded in over 2 s
  layer path="wipe" image="wipe.png" z=1 visible=0           ; the transition's mask, not drawn
  layer path="day" image="day" z=10 opacity=0
  layer path="vignette" image="vignette.png" z=90 blend=3    ; multiply
  loop 32                                                    ; fade in the day
    layer path="day" opacity+=8
    wait frames=1
  endloop
  layer path="chara" image="chara.png" z=50 x=420 y=140 opacity=0
  loop 32                                                    ; the character steps in
    layer path="chara" opacity+=8 x-=4
    wait frames=1
  endloop
  layer_op target="chara" dest="echo" blur=1 value1=6           ; a soft copy of the character
  layer_op target="echo" resize2=1 new_width=96 new_height=128   ; scaled down (bilinear)
  layer_op target="echo" rotate_smooth=1 value1=15               ; and leaning back
  layer path="echo" z=45 x=250 y=230 opacity=128
  sound path="se" file="chime" play_count=1 play=1           ; the character has arrived
  layer path="night" image="night" z=20 mask="wipe" mask_progress=0 mask_sharpness=128
  layer path="glow" image="glow.png" z=60 x=22 y=-28 blend=1 opacity=0   ; add, round the moon
*SCENE_CYCLE
  sound path="se" file="chime" pan=160 frequency=200 play_count=1 play=1   ; lower, left
  loop 64                                                    ; day to night through the mask
    layer path="night" mask_progress+=4
    layer path="glow" opacity+=4
    wait frames=1
  endloop
  wait frames=45
  loop 64                                                    ; and back
    layer path="night" mask_progress-=4
    layer path="glow" opacity-=4
    wait frames=1
  endloop
  wait frames=30
  cycles += 1
  if cycles < 3
    goto SCENE_CYCLE
  endif
*SCENE_SAVE
  ; The scene's state (the cycle count and the day picture) goes to memory slot 0 and to the save
  ; file "scene.sd"; the day picture is then taken away and loaded back from each in turn. Every
  ; phase lasts 20 frames, so the pictures before and after can be compared.
  save_data dno=1 target=cycles
  save_data dno=2 layer="day" slot=0
  save_data dno=1 target=cycles
  save_data dno=2 layer="day" file="scene"
  wait frames=20                                             ; the scene as it was saved
  layer_delete path="day"
  cycles = 0
  wait frames=20                                             ; without its day picture
  load_data slot=0 dno=2 layer="day"
  load_data slot=0 dno=1 target=cycles
  wait frames=20                                             ; restored from the slot
  layer_delete path="day"
  cycles = 0
  load_data file="scene" dno=2 layer="day"
  load_data file="scene" dno=1 target=cycles
  wait frames=20                                             ; restored from the file
  sound path="bgm/music" play=0 fade=1500                    ; the music fades out, then the end
  wait frames=100
  end
