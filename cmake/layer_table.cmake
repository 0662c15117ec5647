# The engine's folders, lowest first, and the folders each may use directly. One static library
# per folder is built from this table, and the include check (check_layers.cmake) refuses any
# include of a folder that is not listed here, so a dependency that runs back up fails the build.
# `platform_sdl` is platform/sdl/: the only folder that names SDL; `platform_dbus` is
# platform/dbus/: the only one that names libdbus.
set(KESTRO_LAYERS base platform platform_sdl platform_dbus resources codecs graphics audio
    presentation movies vm persistence host commands shell)
set(KESTRO_USES_base "")
set(KESTRO_USES_platform base)
set(KESTRO_USES_platform_sdl base platform)
set(KESTRO_USES_platform_dbus base platform)
set(KESTRO_USES_resources base platform)
set(KESTRO_USES_codecs base platform resources)
set(KESTRO_USES_graphics base platform resources codecs)
set(KESTRO_USES_audio base platform resources codecs)
set(KESTRO_USES_presentation base platform graphics)
set(KESTRO_USES_movies base platform resources codecs graphics audio presentation)
set(KESTRO_USES_vm base platform resources)
set(KESTRO_USES_persistence base platform resources codecs graphics vm)
set(KESTRO_USES_host base platform resources)
set(KESTRO_USES_commands base platform resources codecs graphics audio presentation movies
    vm persistence host)
set(KESTRO_USES_shell base platform platform_sdl platform_dbus resources codecs graphics audio
    presentation movies vm persistence host commands)
# Folders that hold no code yet; they get a library when their first source lands.
set(KESTRO_EMPTY_FOLDERS plugins)

# The folder of a layer name, relative to the source root.
function(kestro_layer_dir layer out)
  if(layer STREQUAL "platform_sdl")
    set(${out} platform/sdl PARENT_SCOPE)
  elseif(layer STREQUAL "platform_dbus")
    set(${out} platform/dbus PARENT_SCOPE)
  else()
    set(${out} ${layer} PARENT_SCOPE)
  endif()
endfunction()
