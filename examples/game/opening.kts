; The opening movie: a short Theora movie (made at build time, a loose file of the game
; folder) in a layer above the whole scene, which starts under it. A click skips it; otherwise
; the movie ends by itself after its 45 frames (1.5 s at 30 per second) and its layer goes.
system int click = 0 id=146

*OPENING_START
  layer path="opening" image="" width=640 height=480 z=1000
  movie_play layer="opening" file="movie/opening.ogv"
  loop 100                                      ; 100 frames at 60 per second: past its end
    wait frames=1
    if click != 0
      break
    endif
  endloop
  movie_stop
  layer_delete path="opening"
  task_end
