; The game's menus: a menu bar over the window with a few items (one toggles full screen) and a
; popup menu at the cursor on a right click. The chosen item arrives as the menu command value.
system int menu_choice = 0 id=132     ; the last item chosen (0: none)
system int button = 0 id=146          ; the mouse button pressed last (2: right)
global int full_screen = 0
global int menu_count = 0             ; how many items were chosen

*MENUS_START
  menu path="bar/" text="bar" z=1
  menu path="bar/game/" text="&Game" z=1
  menu path="bar/game/full" text="&Full screen" z=1 command=101
  menu path="bar/game/line" text="" z=2
  menu path="bar/game/quiet" text="&Quiet" z=3 command=102
  menu path="bar/help/" text="&Help" z=2
  menu path="bar/help/about" text="&About" z=1 command=103 enabled=0
  menu path="popup/" text="popup" z=1
  menu path="popup/full" text="&Full screen" z=1 command=101
  menu path="popup/count" text="&Count" z=2 command=104
  menu path="popup/more/" text="&More" z=3
  menu path="popup/more/quiet" text="&Quiet" z=1 command=102
  window window=0 menu_bar="bar/"
*MENUS_LOOP
  if button == 2
    button = 0
    menu_popup path="popup/" switch=1
  endif
  if menu_choice != 0
    menu_count += 1
    if menu_choice == 101
      full_screen = 1 - full_screen
      window window=0 full_screen=full_screen
      menu path="bar/game/full" checked=full_screen
      menu path="popup/full" checked=full_screen
      window window=0 menu_bar="bar/"
    endif
    if menu_choice == 102
      sound path="bgm/music" fade=500 volume=0
    endif
    menu_choice = 0
  endif
  wait frames=1
  goto MENUS_LOOP
