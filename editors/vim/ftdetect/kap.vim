" A KAP document: a .kap file, or a .txt file that names its output near
" the top (one of its first five lines is exactly `\output`), as the tour
" and most documents do. Such a .txt file has been taken for plain text
" already, so its type is set over that.
autocmd BufNewFile,BufRead *.kap setfiletype kap
autocmd BufNewFile,BufRead *.txt
      \ if index(getline(1, 5), '\output') >= 0 | set filetype=kap | endif
