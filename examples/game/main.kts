; Variables of the whole game
global int score = 0
global real weights[2, 3] = 0.5 attribute=2
global text names[3] = "nobody"
file int visits = 0                 ; belongs to main.kts
global int ticks = 0

*SYSTEM_START
  visits += 1
  names[0] = "Ann\tB\\C"             ; escapes
  weights[1, 2] *= 2.5
  if score > 100 && visits != 1
    names[1] = names[0] + str(score)
  elseif !score
    score = int("0x1F") | 2
  else
    goto (names[2] + "_END")          ; a label chosen at run time
  endif
  loop 3
    score += 10
    if score >= 50
      break
    endif
  endloop
  while score < 200
    score += 1
  endwhile
  call DOUBLE int(score, , 7) real(weights[0][1]) text(names[0])
  if visits == 1
    task_start task="COUNTER" label="COUNTER_START" z=50   ; runs after SYSTEM in every pass
    task_start task="SCENE" label="SCENE_START" z=40       ; scene.kts: the pictures
    task_start task="MESSAGE" label="MESSAGE_START" z=30   ; message.kts: the message window
    task_start task="OPENING" label="OPENING_START" z=60   ; opening.kts: the opening movie
    task_start task="MENUS" label="MENUS_START" z=60       ; menus.kts: the menu bar and popup
  endif
  wait ms=50
  if visits >= 5
    goto (names[2] + "_END")
  endif
  wait frames=1
  goto SYSTEM_START
