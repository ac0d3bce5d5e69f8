" Writes the syntax groups Vim gives every character of the current buffer
" to the file named by g:kap_dump, one line per character:
" LINE COLUMN OUTER INNER LINKED (OUTER and INNER the outermost and the
" innermost group at that place, LINKED the highlight group INNER ends in;
" `-` for none), then a line `filetype FT commentstring CS comments C`.
let s:out = []
for s:l in range(1, line('$'))
  for s:c in range(1, col([s:l, '$']) - 1)
    let s:stack = synstack(s:l, s:c)
    let s:id = synID(s:l, s:c, 1)
    let s:outer = empty(s:stack) ? '-' : synIDattr(s:stack[0], 'name')
    let s:inner = s:id == 0 ? '-' : synIDattr(s:id, 'name')
    let s:linked = s:id == 0 ? '-' : synIDattr(synIDtrans(s:id), 'name')
    call add(s:out, s:l . ' ' . s:c . ' ' . s:outer . ' ' . s:inner . ' ' . (empty(s:linked) ? '-' : s:linked))
  endfor
endfor
call add(s:out, 'filetype ' . &filetype . ' commentstring ' . &commentstring . ' comments ' . &comments)
call writefile(s:out, g:kap_dump)
