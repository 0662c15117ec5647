; The example game's first script file. The runtime starts the task SYSTEM at SYSTEM_START.
global int frames = 0
global text greeting = "Hello from Kestro"
global real speed[4] = 1.5 attribute=2

*SYSTEM_START
  frames = 0
  loop 3
    frames += 1
    if frames == 2
      speed[frames] = speed[0] * 2
    elseif frames > 2
      greeting = greeting + " again"
    else
      call ADD int(frames, 5)
    endif
  endloop
  wait frames=1
  goto SYSTEM_START

*ADD
  return int(frames + 5)
