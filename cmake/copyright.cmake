# Writes the licence in the machine-readable form of a Debian package's
# copyright file (format 1.0): a header paragraph, one Files paragraph, and
# the licence text with each line indented by one blank and each empty line
# written as " .".
#
#   cmake -DLICENSE=LICENSE -DOUTPUT=copyright -DNAME=delay-embed -P copyright.cmake
cmake_minimum_required(VERSION 3.25)
file(STRINGS ${LICENSE} lines)
# The text that follows the title and the copyright line.
list(FIND lines "Permission is hereby granted, free of charge, to any person obtaining a copy" first)
if(first LESS 0)
  message(FATAL_ERROR "${LICENSE}: the permission text was not found")
endif()
list(FILTER lines INCLUDE REGEX "^Copyright ")
list(GET lines 0 copyright_line)
string(REGEX REPLACE "^Copyright \\(c\\) " "" holder "${copyright_line}")
file(STRINGS ${LICENSE} all)
list(SUBLIST all ${first} -1 body)
set(text "")
foreach(line IN LISTS body)
  if(line STREQUAL "")
    string(APPEND text " .\n")
  else()
    string(APPEND text " ${line}\n")
  endif()
endforeach()
file(WRITE ${OUTPUT}
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: ${NAME}\n"
  "\n"
  "Files: *\n"
  "Copyright: ${holder}\n"
  "License: Expat\n"
  "${text}")
