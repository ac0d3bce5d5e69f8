" KAP markup: a comment is a line whose first character is `#`, and a line
" is never wrapped, since every line break ends a command, an argument or a
" paragraph.
if exists("b:did_ftplugin")
  finish
endif
let b:did_ftplugin = 1

setlocal commentstring=#%s
setlocal comments=:#
setlocal formatoptions-=t formatoptions+=croql
setlocal textwidth=0

let b:undo_ftplugin = "setlocal commentstring< comments< formatoptions< textwidth<"
