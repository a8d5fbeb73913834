" Reads a compiler's output as a quickfix list and, for every valid entry, prints where it
" leads: FILE:LINE: CHARACTER for a file that exists, or what it names.
let s:out = []
execute 'cgetfile ' . fnameescape(g:errors)
let s:n = 0
for s:e in getqflist()
  let s:n += 1
  if !s:e.valid | continue | endif
  let s:name = bufname(s:e.bufnr)
  if filereadable(s:name)
    execute 'silent cc ' . s:n
    call add(s:out, printf('%s:%d: %s %s', s:name, line('.'), s:e.type, getline('.')[col('.') - 1]))
  else
    call add(s:out, 'not a file: ' . s:name)
  endif
endfor
call writefile(s:out, g:result)
qa!
