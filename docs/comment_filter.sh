#!/bin/sh
# Doxygen input filter. A // comment line becomes a /// documentation line and a // comment
# after a declaration on its line becomes ///<, so the headers' comments are the reference.
# Specialisations of std templates (std::hash) are blanked: Doxygen cannot place them, and
# they are no part of the API to read. A header's leading comment describes the file: the
# `#pragma once` after it turns into \file. Lines keep their numbers, so warnings point right.
awk '
  skipping { print ""; if ($0 ~ /^};/) skipping = 0; next }
  held != "" {
    if ($0 ~ /^struct std::/) { print ""; print ""; held = ""; skipping = 1; next }
    print held; held = ""
  }
  /^template <>$/ { held = $0; next }
  /^#pragma once/ && last ~ /^\/\// { print "// \\file"; last = ""; next }
  { print; last = $0 }
  END { if (held != "") print held }
' "$1" | sed -e 's#^\([[:space:]]*\)//\([^/]\|$\)#\1///\2#' \
             -e 's#\([;,]\)[[:space:]]*//[[:space:]]#\1 ///< #'
