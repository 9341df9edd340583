# Writes the section 3 reference pages from the header into OUT/man3 (see
# write_man3.awk): the overview kelvor.3 and a page per group of functions,
# compressed, and for every function a link of its own name to its group's
# page. Run as: cmake -DAWK=awk -DGZIP=gzip -DHEADER=kelvor.h
# -DPAGES=man3_pages.txt -DSCRIPT=write_man3.awk -DVERSION=1.1.0 -DOUT=dir
# -P write_man3.cmake.
set(dir ${OUT}/man3)
file(REMOVE_RECURSE ${dir})
file(MAKE_DIRECTORY ${dir})
execute_process(COMMAND ${AWK} -v out=${dir} -v version=${VERSION} -f ${SCRIPT} ${PAGES} ${HEADER}
  RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "writing the man3 pages failed: ${err}")
endif()
file(GLOB pages ${dir}/*.3)
# -n: no name or time stamp in the compressed files, so a rebuild gives the
# same bytes.
execute_process(COMMAND ${GZIP} -n -9 -f ${pages} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gzip of the man3 pages failed")
endif()
# A function's page is a symbolic link to its group's page, as Debian
# ships a page under a second name: it opens the same with `man 3 NAME` and
# with `man -l FILE`, wherever the pages are.
file(STRINGS ${dir}/functions lines)
file(REMOVE ${dir}/functions)
foreach(line IN LISTS lines)
  string(REPLACE " " ";" pair "${line}")
  list(GET pair 0 fn)
  list(GET pair 1 page)
  file(CREATE_LINK ${page}.3.gz ${dir}/${fn}.3.gz SYMBOLIC)
endforeach()
file(TOUCH ${OUT}/man3.stamp)
