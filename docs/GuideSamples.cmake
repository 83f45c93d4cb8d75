# corvane_guide_samples(GUIDE DIR) writes each marked C++ block of GUIDE, a
# Markdown file, to DIR/FILE/NAME.inc.  A block is marked by the line
# "<!-- compiled: FILE/NAME -->" right before its "```cpp" fence (Markdown
# readers do not show the comment).  Each file starts with a #line directive,
# so that the compiler's messages point into GUIDE.  The configuration fails
# when a C++ block has no mark, a mark no C++ block, a name is used twice, or
# no examples/FILE.cpp next to this file includes FILE/NAME.inc.
function(corvane_guide_samples guide dir)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${guide})
  file(READ ${guide} rest)
  # A mark starts a line; the guide may speak of marks elsewhere.
  set(mark "\n<!-- compiled: ")
  set(fence " -->\n```cpp\n")
  set(line 1)
  set(written)
  while(TRUE)
    string(FIND "${rest}" "${mark}" at)
    if(at EQUAL -1)
      break()
    endif()
    # What comes before the mark only counts lines.
    math(EXPR at "${at} + 1")
    string(SUBSTRING "${rest}" 0 ${at} before)
    corvane_guide_count_lines("${before}" line)
    string(LENGTH "${mark}" skip)
    math(EXPR skip "${at} + ${skip} - 1")
    string(SUBSTRING "${rest}" ${skip} -1 rest)

    string(FIND "${rest}" "${fence}" end_of_name)
    string(FIND "${rest}" "\n" end_of_line)
    if(end_of_name EQUAL -1 OR NOT end_of_name LESS end_of_line)
      message(FATAL_ERROR "${guide}:${line}: a \"<!-- compiled: FILE/NAME -->\" line must come right before a ```cpp block")
    endif()
    string(SUBSTRING "${rest}" 0 ${end_of_name} name)
    if(NOT name MATCHES "^[a-z_]+/[a-z_]+$")
      message(FATAL_ERROR "${guide}:${line}: a sample is named FILE/NAME in lower case, not '${name}'")
    endif()
    if(name IN_LIST written)
      message(FATAL_ERROR "${guide}:${line}: the sample name ${name} is used twice")
    endif()
    string(LENGTH "${fence}" skip)
    math(EXPR skip "${end_of_name} + ${skip}")
    string(SUBSTRING "${rest}" ${skip} -1 rest)
    math(EXPR line "${line} + 2")

    string(FIND "${rest}" "\n```\n" end)
    if(end EQUAL -1)
      message(FATAL_ERROR "${guide}:${line}: the block of ${name} is not closed")
    endif()
    math(EXPR length "${end} + 1")
    string(SUBSTRING "${rest}" 0 ${length} code)
    string(SUBSTRING "${rest}" ${length} -1 rest)

    string(REGEX MATCH "^[a-z_]+" file ${name})
    set(sample ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/examples/${file}.cpp)
    set(included "")
    if(EXISTS ${sample})
      file(READ ${sample} included)
    endif()
    string(FIND "${included}" "#include \"${name}.inc\"" found)
    if(found EQUAL -1)
      message(FATAL_ERROR "${guide}:${line}: no sample compiles ${name}: docs/examples/${file}.cpp must include \"${name}.inc\"")
    endif()

    corvane_guide_write(${dir}/${name}.inc "#line ${line} \"${guide}\"\n${code}")
    list(APPEND written ${dir}/${name}.inc)
    corvane_guide_count_lines("${code}" line)
  endwhile()

  # Every C++ block has been taken: none is left unmarked.
  file(READ ${guide} text)
  string(REPLACE "\n```cpp\n" "" unfenced "${text}")
  string(LENGTH "${text}" full)
  string(LENGTH "${unfenced}" without)
  math(EXPR blocks "(${full} - ${without}) / 8")
  list(LENGTH written marked)
  if(NOT blocks EQUAL marked)
    message(FATAL_ERROR "${guide}: ${blocks} C++ blocks but ${marked} marked with \"<!-- compiled: FILE/NAME -->\": the build compiles every one")
  endif()

  # Blocks that left the guide leave no file behind.
  file(GLOB_RECURSE old ${dir}/*.inc)
  foreach(path ${old})
    if(NOT path IN_LIST written)
      file(REMOVE ${path})
    endif()
  endforeach()
endfunction()

# Adds the number of line ends in text to the variable named by counter.
function(corvane_guide_count_lines text counter)
  string(REPLACE "\n" "" joined "${text}")
  string(LENGTH "${text}" with)
  string(LENGTH "${joined}" without)
  math(EXPR count "${${counter}} + ${with} - ${without}")
  set(${counter} ${count} PARENT_SCOPE)
endfunction()

# Writes the file only when its content changes, so that a configuration
# rebuilds nothing that did not change.
function(corvane_guide_write path content)
  set(old "")
  if(EXISTS ${path})
    file(READ ${path} old)
  endif()
  if(NOT "${old}" STREQUAL "${content}")
    file(WRITE ${path} "${content}")
  endif()
endfunction()
