*DOUBLE
  score = score * 2
  return int(score) real(0.5) text("done")
*nobody_END
  wait frames=1000                  ; the scene ends the game
  goto nobody_END
*COUNTER_START
  ticks += 1
  wait frames=2
  goto COUNTER_START
