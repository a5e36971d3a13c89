# Writes what scripts/check-layers needs to know of the build into
# <build>/solvane-layers.tsv, from the targets as CMake has them at the end of
# the configure step (not from a list of our own):
#   target <TAB> name <TAB> type <TAB> folder <TAB> the libraries whose headers its files may include
#   source <TAB> name <TAB> a file the target lists
#   interface <TAB> name <TAB> a header the library declares among its INTERFACES
#   optional <TAB> name (a target the default build leaves out)
# A target may include the headers of itself, of every library it links
# (PUBLIC or PRIVATE) and of every library those pass on through their PUBLIC
# (interface) links, transitively: the same set whose include folders the
# compiler would hand it if each library had only its own. A PRIVATE link of
# a static library passes on as $<LINK_ONLY:...>, for linking only, and so
# gives no headers.

function(_solvane_layers_targets dir out)
  get_property(here DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    _solvane_layers_targets(${sub} below)
    list(APPEND here ${below})
  endforeach()
  set(${out} ${here} PARENT_SCOPE)
endfunction()

# The libraries that <target>'s direct links hand their headers to it, each
# followed through its own PUBLIC links. Names not of our targets (Qt6::Core,
# PkgConfig::...) are kept out; a generator expression other than LINK_ONLY is
# looked through to the names inside it.
function(_solvane_layers_links target property ours out)
  get_target_property(links ${target} ${property})
  set(names)
  if(links)
    foreach(link ${links})
      if(link MATCHES "^\\$<LINK_ONLY:")
        continue()
      endif()
      string(REGEX REPLACE "^\\$<[A-Z_]+:(.*)>$" "\\1" link "${link}")
      list(FIND ours "${link}" at)
      if(NOT at EQUAL -1)
        list(APPEND names ${link})
      endif()
    endforeach()
  endif()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

function(solvane_write_layers)
  _solvane_layers_targets(${PROJECT_SOURCE_DIR}/src all)
  set(ours)
  foreach(target ${all})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "STATIC_LIBRARY" OR type STREQUAL "EXECUTABLE")
      list(APPEND ours ${target})
    endif()
  endforeach()
  set(text "")
  foreach(target ${ours})
    get_target_property(type ${target} TYPE)
    get_target_property(folder ${target} SOURCE_DIR)
    _solvane_layers_links(${target} LINK_LIBRARIES "${ours}" queue)
    set(allowed ${target})
    while(queue)
      list(POP_FRONT queue next)
      list(FIND allowed ${next} seen)
      if(seen EQUAL -1)
        list(APPEND allowed ${next})
        _solvane_layers_links(${next} INTERFACE_LINK_LIBRARIES "${ours}" passed)
        list(APPEND queue ${passed})
      endif()
    endwhile()
    list(SORT allowed)
    list(JOIN allowed " " allowed)
    string(APPEND text "target\t${target}\t${type}\t${folder}\t${allowed}\n")
    # A tool left out of the default build is checked when it is built.
    get_target_property(excluded ${target} EXCLUDE_FROM_ALL)
    if(excluded)
      string(APPEND text "optional\t${target}\n")
    endif()
    get_target_property(sources ${target} SOURCES)
    foreach(source ${sources})
      if(source MATCHES "^\\$<")
        continue()
      endif()
      get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${folder}")
      string(APPEND text "source\t${target}\t${path}\n")
    endforeach()
    get_target_property(interfaces ${target} SOLVANE_INTERFACES)
    if(interfaces)
      foreach(path ${interfaces})
        string(APPEND text "interface\t${target}\t${path}\n")
      endforeach()
    endif()
  endforeach()
  file(WRITE ${PROJECT_BINARY_DIR}/solvane-layers.tsv.new "${text}")
  file(COPY_FILE ${PROJECT_BINARY_DIR}/solvane-layers.tsv.new ${PROJECT_BINARY_DIR}/solvane-layers.tsv ONLY_IF_DIFFERENT)
  file(REMOVE ${PROJECT_BINARY_DIR}/solvane-layers.tsv.new)
endfunction()
