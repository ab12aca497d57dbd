# Writes the Debian changelog of the package from CHANGELOG.md.
#   cmake -DINPUT=CHANGELOG.md -DOUTPUT=changelog -DPACKAGE=name -DVERSION=x.y.z
#         -DMAINTAINER="Name <address>" -P DebianChangelog.cmake
# CHANGELOG.md holds one "## VERSION - YYYY-MM-DD" heading per release, newest first, each
# followed by "- " items whose continuation lines are indented by two blanks; any other line
# before the first heading is an introduction and is left out. Each release becomes an entry
# of a native package's changelog, its items "  * " lines, dated at midnight UTC of its day.
# Fails when the newest release is not VERSION, or on a line the format does not allow.

foreach(required INPUT OUTPUT PACKAGE VERSION MAINTAINER)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "DebianChangelog.cmake: ${required} is not set")
  endif()
endforeach()

# The day of the week of a date, as RFC 5322 writes it (Sakamoto's method).
function(weekday year month day out)
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR index "${month} - 1")
  list(GET offsets ${index} offset)
  if(month LESS 3)
    math(EXPR year "${year} - 1")
  endif()
  math(EXPR n "(${year} + ${year} / 4 - ${year} / 100 + ${year} / 400 + ${offset} + ${day}) % 7")
  set(names Sun Mon Tue Wed Thu Fri Sat)
  list(GET names ${n} name)
  set(${out} ${name} PARENT_SCOPE)
endfunction()

set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
file(STRINGS ${INPUT} lines ENCODING UTF-8)
set(text "")
set(trailer "")
set(releases 0)
set(number 0)
foreach(line IN LISTS lines)
  math(EXPR number "${number} + 1")
  if(line MATCHES "^## ([0-9][0-9A-Za-z.+~]*) - ([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
    set(version ${CMAKE_MATCH_1})
    set(year ${CMAKE_MATCH_2})
    math(EXPR month "1${CMAKE_MATCH_3} - 100")
    math(EXPR day "1${CMAKE_MATCH_4} - 100")
    if(releases EQUAL 0 AND NOT version STREQUAL VERSION)
      message(FATAL_ERROR "${INPUT}:${number}: the newest release is ${version}, "
                          "but the project's version is ${VERSION}")
    endif()
    math(EXPR releases "${releases} + 1")
    weekday(${year} ${month} ${day} name)
    math(EXPR monthIndex "${month} - 1")
    list(GET months ${monthIndex} monthName)
    string(APPEND text "${trailer}${PACKAGE} (${version}) unstable; urgency=medium\n\n")
    set(trailer "\n -- ${MAINTAINER}  ${name}, ${CMAKE_MATCH_4} ${monthName} ${year} 00:00:00 +0000\n\n")
  elseif(releases EQUAL 0 OR line STREQUAL "")
    # The introduction, and the blank lines between items and releases.
  elseif(line MATCHES "^- (.+)$")
    string(APPEND text "  * ${CMAKE_MATCH_1}\n")
  elseif(line MATCHES "^  ([^ ].*)$")
    string(APPEND text "    ${CMAKE_MATCH_1}\n")
  else()
    message(FATAL_ERROR "${INPUT}:${number}: not a \"- \" item or its continuation: ${line}")
  endif()
  string(LENGTH "${line}" length)
  if(releases GREATER 0 AND length GREATER 76)
    message(FATAL_ERROR "${INPUT}:${number}: longer than 76 characters")
  endif()
endforeach()
if(releases EQUAL 0)
  message(FATAL_ERROR "${INPUT}: no \"## VERSION - YYYY-MM-DD\" heading")
endif()
string(REGEX REPLACE "\n\n$" "\n" trailer "${trailer}")
file(WRITE ${OUTPUT} "${text}${trailer}")
