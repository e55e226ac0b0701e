# The documentation against what it describes (cmake -P, run by CTest as ostrel_documentation):
# - every command `ostrel-dev help` lists has a section "### `NAME`" in docs/ostrel-dev.md, and
#   every window `ostrel-dev shot` draws a row "| `NAME` |" in the shot section;
# - every relative link of README.md, docs/*.md and the folders' README.md files names a file or
#   folder of the repository (so does a path written as code that starts with "./" or "../"), and
#   every "#anchor" link a heading of its own file.
# Inputs: -DOSTREL_DEV=path of ostrel-dev, -DSOURCE_ROOT=the repository, -DSCRATCH=a folder to write in.
cmake_minimum_required(VERSION 3.25)

set(failures "")
macro(fail text)
    string(APPEND failures "  ${text}\n")
endmacro()

# The commands, as help lists them: a usage line is two spaces and the command's name (lines of
# continuation are indented further; a command with several forms repeats its name).
execute_process(COMMAND "${OSTREL_DEV}" help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "ostrel-dev help ended with ${status}")
endif()
# A CMake list keeps the semicolons between square brackets: the usage's brackets go first.
string(REPLACE "[" "<" help "${help}")
string(REPLACE "]" ">" help "${help}")
string(REPLACE ";" "," help "${help}")
string(REPLACE "\n" ";" help_lines "${help}")
set(commands "")
foreach(line IN LISTS help_lines)
    if(line MATCHES "^  ([a-z][a-z-]*)( |$)")
        list(APPEND commands "${CMAKE_MATCH_1}")
    endif()
endforeach()
list(REMOVE_DUPLICATES commands)
list(LENGTH commands count)
if(count LESS 10)
    message(FATAL_ERROR "ostrel-dev help listed ${count} commands, too few to be its usage:\n${help}")
endif()

set(reference "${SOURCE_ROOT}/docs/ostrel-dev.md")
if(NOT EXISTS "${reference}")
    message(FATAL_ERROR "docs/ostrel-dev.md is missing")
endif()
file(READ "${reference}" text)
foreach(command IN LISTS commands)
    string(FIND "${text}" "\n### `${command}`\n" at)
    if(at EQUAL -1)
        fail("docs/ostrel-dev.md has no section \"### `${command}`\"")
    endif()
endforeach()

# The windows shot draws: an unknown one is refused with the list of those it knows.
execute_process(COMMAND "${CMAKE_COMMAND}" -E env QT_QPA_PLATFORM=offscreen
                        "${OSTREL_DEV}" shot no-such-window --out "${SCRATCH}/no-such-window.png"
                ERROR_VARIABLE refusal OUTPUT_QUIET RESULT_VARIABLE status)
if(status EQUAL 0 OR NOT refusal MATCHES "\\(known: ([a-z, -]+)\\)")
    message(FATAL_ERROR "ostrel-dev shot gave no list of its windows (status ${status}):\n${refusal}")
endif()
string(REPLACE ", " ";" windows "${CMAKE_MATCH_1}")
string(FIND "${text}" "\n### `shot`\n" shot_at)
if(NOT shot_at EQUAL -1)
    string(SUBSTRING "${text}" ${shot_at} -1 shot_section)
    string(SUBSTRING "${shot_section}" 1 -1 after_heading)
    string(FIND "${after_heading}" "\n### " next)
    if(NOT next EQUAL -1)
        string(SUBSTRING "${after_heading}" 0 ${next} shot_section)
    endif()
    foreach(window IN LISTS windows)
        string(FIND "${shot_section}" "| `${window}` |" at)
        if(at EQUAL -1)
            fail("docs/ostrel-dev.md's shot section has no row \"| `${window}` |\"")
        endif()
    endforeach()
endif()

# GitHub's anchor of a heading: lower case, punctuation dropped, spaces as hyphens.
function(anchor_of heading out)
    string(TOLOWER "${heading}" slug)
    string(REGEX REPLACE "[^a-z0-9 _-]" "" slug "${slug}")
    string(REPLACE " " "-" slug "${slug}")
    set(${out} "${slug}" PARENT_SCOPE)
endfunction()

file(GLOB documents "${SOURCE_ROOT}/README.md" "${SOURCE_ROOT}/docs/*.md")
file(GLOB_RECURSE folder_readmes "${SOURCE_ROOT}/src/README.md" "${SOURCE_ROOT}/tests/README.md"
     "${SOURCE_ROOT}/bench/README.md" "${SOURCE_ROOT}/tools/README.md")
list(APPEND documents ${folder_readmes})
foreach(document IN LISTS documents)
    file(RELATIVE_PATH name "${SOURCE_ROOT}" "${document}")
    get_filename_component(folder "${document}" DIRECTORY)
    file(READ "${document}" content)
    # Fenced code blocks hold commands, not links.
    string(REGEX REPLACE "\n```[^`]*\n```" "" content "${content}")
    # A CMake list keeps the semicolons between square brackets and splits at the others: the
    # brackets and semicolons go first, and a link "](target)" is read as "<(target)".
    string(REPLACE ";" "," content "${content}")
    string(REPLACE "[" "<" content "${content}")
    string(REPLACE "]" ">" content "${content}")
    set(anchors "")
    string(REGEX MATCHALL "\n#+ [^\n]+" headings "\n${content}")
    foreach(heading IN LISTS headings)
        string(REGEX REPLACE "^\n#+ " "" heading "${heading}")
        anchor_of("${heading}" slug)
        list(APPEND anchors "${slug}")
    endforeach()
    # Links, and paths written as code that start with "./" or "../".
    string(REGEX MATCHALL ">\\([^) ]+\\)|`\\.\\.?/[^` ]+`" links "${content}")
    foreach(link IN LISTS links)
        string(REGEX REPLACE "^>\\((.*)\\)$" "\\1" target "${link}")
        string(REGEX REPLACE "^`(.*)`$" "\\1" target "${target}")
        if(target MATCHES "^[a-z]+:")
            continue()
        endif()
        if(target MATCHES "^#(.*)$")
            list(FIND anchors "${CMAKE_MATCH_1}" found)
            if(found EQUAL -1)
                fail("${name}: no heading for the link \"${target}\"")
            endif()
            continue()
        endif()
        string(REGEX REPLACE "#.*$" "" path "${target}")
        cmake_path(ABSOLUTE_PATH path BASE_DIRECTORY "${folder}" NORMALIZE OUTPUT_VARIABLE resolved)
        cmake_path(IS_PREFIX SOURCE_ROOT "${resolved}" NORMALIZE inside)
        if(NOT inside)
            fail("${name}: the link \"${target}\" leaves the repository")
        elseif(NOT EXISTS "${resolved}")
            fail("${name}: the link \"${target}\" names nothing in the repository")
        endif()
    endforeach()
endforeach()

if(failures)
    message(FATAL_ERROR "The documentation does not match:\n${failures}")
endif()
list(LENGTH documents document_count)
message(STATUS "${count} commands documented; links of ${document_count} documents resolve")
