*DOUBLE
  score = score * 2
  return int(score) real(0.5) text("done")
*nobody_END
  end
*COUNTER_START
  ticks += 1
  wait frames=2
  goto COUNTER_START
