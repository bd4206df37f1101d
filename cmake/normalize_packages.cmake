# Run by CPack before and after it packs, so that one commit gives the same
# bytes whoever builds it and under whatever umask; SOURCE_DATE_EPOCH, the
# release's time, is set for the runs.
#
# Before packing (CPACK_PRE_BUILD_SCRIPTS; no CPACK_PACKAGE_FILES yet): the
# tree CPack installed into, from which it packs the .deb's data.tar, the
# .tar.gz and the .zip.  The folders the install made, and the tree's own
# top folder, have the umask's mode (700 under umask 077: only root could
# read /usr/lib/cmake/spwm_table), for CMake makes folders with mkdir and
# the umask, CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS notwithstanding.
# Every folder gets 755, every file 644, and the programs, which install()
# made executable, 755.
#
# After packing (CPACK_POST_BUILD_SCRIPTS), the packages themselves:
#
# A .deb: CPack gives each of its members (debian-binary, control.tar.gz,
# data.tar.gz) the mode of the file it wrote it from, which follows the
# umask (664 under umask 002); each gets 644.  The .deb is an ar archive: an
# 8-byte magic, then for each member a 60-byte text header (its mode in
# octal at byte 40, its size at byte 48) and its data, padded to an even
# length.
#
# A .tar.gz: CPack gives every entry the building user's owner, up to CMake
# 4.2, and no entry to its top folder; it is packed anew with GNU tar, in
# name order, with the top folder, owned by root (0/0), with the modes
# above and the release's time, and gzipped without a name or time stamp.
#
# A .zip: each entry's Unix extra field (tag 0x7875: version 1, then a
# 4-byte uid and a 4-byte gid) names the building user; both become 0, in
# the local headers and the central directory alike.  No checksum covers
# the extra fields.

# set_tree_modes(TREE): every folder under TREE, TREE too, gets 755; every
# file 644, or 755 where its owner may run it.
function(set_tree_modes tree)
  # X: search for folders, and run for files that someone may run already.
  execute_process(COMMAND chmod -R u=rwX,go=rX ${tree}
                  COMMAND_ERROR_IS_FATAL ANY)
endfunction()

# set_deb_member_modes(PACKAGE): every member of the .deb PACKAGE gets 644.
function(set_deb_member_modes package)
  file(SIZE ${package} package_size)
  set(mode_file ${package}.mode)
  file(WRITE ${mode_file} "100644  ")
  set(offset 8)
  while(offset LESS package_size)
    file(READ ${package} header OFFSET ${offset} LIMIT 60)
    string(SUBSTRING "${header}" 40 8 mode)
    string(SUBSTRING "${header}" 48 10 member_size)
    string(STRIP "${member_size}" member_size)
    if(NOT member_size MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${package}: no ar member header at byte ${offset}")
    endif()
    if(NOT mode STREQUAL "100644  ")
      math(EXPR mode_offset "${offset} + 40")
      execute_process(COMMAND dd of=${package} bs=1 seek=${mode_offset}
                              conv=notrunc status=none
                      INPUT_FILE ${mode_file} COMMAND_ERROR_IS_FATAL ANY)
    endif()
    math(EXPR offset "${offset} + 60 + ${member_size} + ${member_size} % 2")
  endwhile()
  file(REMOVE ${mode_file})
endfunction()

# repack_tar_gz(PACKAGE): the .tar.gz PACKAGE packed anew, owned by root.
function(repack_tar_gz package)
  set(tree ${package}.tree)
  file(REMOVE_RECURSE ${tree})
  file(MAKE_DIRECTORY ${tree})
  # -p keeps the archive's modes whatever the umask.
  execute_process(COMMAND tar -xpzf ${package} -C ${tree}
                  COMMAND_ERROR_IS_FATAL ANY)
  # CPack's archive holds no entry for its top folder, so tar made that
  # one with the umask's mode.
  set_tree_modes(${tree})
  file(GLOB top_entries RELATIVE ${tree} ${tree}/*)
  execute_process(COMMAND tar --sort=name --owner=0 --group=0 --numeric-owner
                              --mtime=@$ENV{SOURCE_DATE_EPOCH} --format=gnu
                              -C ${tree} -cf - ${top_entries}
                  COMMAND gzip -9n
                  OUTPUT_FILE ${package}.new COMMAND_ERROR_IS_FATAL ANY)
  file(RENAME ${package}.new ${package})
  file(REMOVE_RECURSE ${tree})
endfunction()

# set_zip_owners_to_root(PACKAGE): uid and gid 0 in every Unix extra field
# of the .zip PACKAGE.
function(set_zip_owners_to_root package)
  file(READ ${package} bytes HEX)
  # "ux", the field's size (11), then version 1 and the uid's size (4).
  set(field_start 75780b000104)
  set(position 0)
  while(TRUE)
    string(SUBSTRING "${bytes}" ${position} -1 rest)
    string(FIND "${rest}" ${field_start} found)
    if(found LESS 0)
      break()
    endif()
    math(EXPR position "${position} + ${found}")
    math(EXPR odd "${position} % 2")
    if(NOT odd)
      # Bytes 6 to 9 are the uid, 11 to 14 the gid.
      math(EXPR uid_offset "${position} / 2 + 6")
      math(EXPR gid_offset "${position} / 2 + 11")
      foreach(offset ${uid_offset} ${gid_offset})
        execute_process(COMMAND dd if=/dev/zero of=${package} bs=1
                                seek=${offset} count=4 conv=notrunc status=none
                        COMMAND_ERROR_IS_FATAL ANY)
      endforeach()
    endif()
    math(EXPR position "${position} + 1")
  endwhile()
endfunction()

if(NOT DEFINED CPACK_PACKAGE_FILES)
  set_tree_modes(${CPACK_TEMPORARY_DIRECTORY})
endif()
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(package MATCHES "\\.deb$")
    set_deb_member_modes(${package})
  elseif(package MATCHES "\\.tar\\.gz$")
    repack_tar_gz(${package})
  elseif(package MATCHES "\\.zip$")
    set_zip_owners_to_root(${package})
  endif()
endforeach()
