# The page's folder beside the program: a copy of the source folder (the page may read only
# files inside its own folder), with its index.html's deferred scripts joined into one file
# (page.js, in the order listed) and its style sheets into css/page.css, so that the page
# starts after a request for its code and one for its looks instead of one
# per file. The source folder's own index.html keeps loading the plain files.
#   cmake -DSRC=<source ui folder> -DOUT=<ui folder beside the program> -P bundle_page.cmake

if(IS_SYMLINK "${OUT}")
  file(REMOVE "${OUT}")  # an older build linked the whole folder
endif()
file(MAKE_DIRECTORY "${OUT}")

file(GLOB entries RELATIVE "${SRC}" "${SRC}/*")
foreach(entry ${entries})
  if(NOT entry STREQUAL "index.html")
    file(COPY "${SRC}/${entry}" DESTINATION "${OUT}")
  endif()
endforeach()

# Each run of `tags` (lines of index.html, in order) as one file: the first tag's place takes
# `joined_tag`, the others go, and `out` gets the files' text (paths from `pattern`).
function(join_tags html_var tags pattern joined_tag out)
  set(html "${${html_var}}")
  set(joined "")
  foreach(tag ${tags})
    string(REGEX REPLACE "${pattern}" "\\1" file "${tag}")
    string(STRIP "${file}" file)
    file(READ "${SRC}/${file}" text)
    string(APPEND joined "/* ---- ${file} */\n${text}\n")
  endforeach()
  list(GET tags 0 first)
  string(REPLACE "${first}" "${joined_tag}\n@JOINED@" html "${html}")
  foreach(tag ${tags})
    string(REPLACE "${tag}" "" html "${html}")
  endforeach()
  string(REPLACE "@JOINED@" "" html "${html}")
  file(WRITE "${out}" "${joined}")
  set(${html_var} "${html}" PARENT_SCOPE)
endfunction()

file(READ "${SRC}/index.html" html)
set(script_tag "<script src=\"(js/[a-z0-9_]+\\.js)\" defer></script>")
set(style_tag "<link rel=\"stylesheet\" href=\"(css/[a-z0-9_]+\\.css)\">")
string(REGEX MATCHALL "${script_tag}\n" scripts "${html}")
string(REGEX MATCHALL "${style_tag}\n" styles "${html}")
if(NOT scripts OR NOT styles)
  message(FATAL_ERROR "no deferred scripts or style sheets found in ${SRC}/index.html")
endif()
join_tags(html "${scripts}" "${script_tag}.*" "<script src=\"page.js\" defer></script>" "${OUT}/page.js")
# In the css folder, so that the sheets' own addresses (../icons/...) stay as they are.
join_tags(html "${styles}" "${style_tag}.*" "<link rel=\"stylesheet\" href=\"css/page.css\">" "${OUT}/css/page.css")
file(WRITE "${OUT}/index.html" "${html}")
