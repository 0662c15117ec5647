*DOUBLE
  score = score * 2
  return int(score) real(0.5) text("done")
*nobody_END
  end
